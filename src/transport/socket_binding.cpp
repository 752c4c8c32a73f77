/*
 * Wraps the platform's socket calls so that they take and give Values. Arguments are converted by
 * small helpers, and a call's status comes back through number, so a failure stays a plain -1.
 * Nothing is remembered between calls here: the caller keeps the socket number, and runs
 * WSASTARTUP before the other calls and WSACLEANUP last.
 */
#include "transport/socket_binding.h"

#include <algorithm>
#include <string>

#include "platform/sockets.h"
#include "transport/poke_format.h"

namespace rt {

namespace sk = platform::sockets;

namespace {
std::int32_t integer(const Value& v)
{
    return static_cast<std::int32_t>(packed_integer(v));
}

std::int32_t integer_or(const Value& v, std::int32_t fallback)
{
    return v.is_number() ? integer(v) : fallback;
}

// Strings pass as their bytes; anything else as a null pointer.
const char* c_string(const Value& v)
{
    // The pointer belongs to the string inside `v`, so it must not outlive it.
    return v.is_string() ? v.string().c_str() : nullptr;
}

std::string bytes(const Value& v)
{
    return v.is_string() ? v.string() : std::string();
}

Value number(std::int32_t n)
{
    return Value(static_cast<double>(n));
}
}  // namespace

Value WSASTARTUP(const Value& version, Value* description)
{
    std::string record;
    const int result = sk::startup(static_cast<std::uint16_t>(integer_or(version, 257)), record);
    if (description)
        *description = Value(std::move(record));
    return number(result);
}

Value WSACLEANUP()
{
    return number(sk::cleanup());
}

Value SOCKET(const Value& family, const Value& type, const Value& protocol)
{
    return number(sk::open(integer_or(family, 2), integer_or(type, 1), integer_or(protocol, 0)));
}

Value CLOSESOCKET(const Value& socket)
{
    return number(sk::close(integer(socket)));
}

Value INET_ADDR(const Value& text)
{
    const char* s = c_string(text);
    if (!s)
        return number(-1);
    // An address with its top bit set turns negative: 0xC800000A becomes -939524086.
    return number(static_cast<std::int32_t>(sk::parse_ipv4(s)));
}

Value HTONS(const Value& n)
{
    return Value(static_cast<double>(sk::network_order16(static_cast<std::uint16_t>(integer(n) & 0xFFFF))));
}

Value BIND(const Value& socket, const Value& address, const Value& length)
{
    // 16 is the size of the record address_record builds.
    return number(sk::bind(integer(socket), bytes(address), integer_or(length, 16)));
}

Value CONNECT(const Value& socket, const Value& address, const Value& length)
{
    return number(sk::connect(integer(socket), bytes(address), integer_or(length, 16)));
}

Value LISTEN(const Value& socket, const Value& backlog)
{
    return number(sk::listen(integer(socket), integer_or(backlog, 5)));
}

Value ACCEPT(const Value& socket, Value* peer)
{
    std::string record;
    const sk::Socket s = sk::accept(integer(socket), record);
    if (peer)
        *peer = Value(std::move(record));
    return number(s);
}

Value SEND(const Value& socket, const Value& data, const Value& flags)
{
    // The choice makes a temporary copy, which the reference keeps alive through the call. The
    // result may be less than the size; sending the rest is left to the caller.
    const std::string& d = data.is_string() ? data.string() : std::string();
    return number(sk::send(integer(socket), d.data(), static_cast<int>(d.size()), integer_or(flags, 0)));
}

Value RECV(const Value& socket, Value* buffer, const Value& wanted, const Value& flags)
{
    const int want = std::min(integer_or(wanted, 8192), kMaxRecvBytes);
    std::string received;
    int result = -1;
    // A count of zero or less never reaches the system and gives -1.
    if (want > 0) {
        received.resize(static_cast<std::size_t>(want));
        result = sk::recv(integer(socket), received.data(), want, integer_or(flags, 0));
    }
    // Cuts the buffer to what arrived: 300 bytes of 8192 leave 300. A closed connection (0) and a
    // failure (-1) both leave it empty, so only the result tells them apart.
    received.resize(result > 0 ? static_cast<std::size_t>(result) : 0);
    if (buffer)
        *buffer = Value(std::move(received));
    return number(result);
}

Value SHUTDOWN(const Value& socket, const Value& how)
{
    // The default 1 ends sending only; data can still be received.
    return number(sk::shutdown(integer(socket), integer_or(how, 1)));
}

Value WSAGETLASTERROR()
{
    return number(sk::last_error());
}

Value GETHOSTBYNAME(const Value& name)
{
    const char* s = c_string(name);
    if (!s)
        return {};
    const auto entry = sk::resolve_host(s);
    if (!entry)
        return {};
    Array aliases(entry->aliases.begin(), entry->aliases.end());
    Array addresses(entry->addresses.begin(), entry->addresses.end());
    // The order matters: resolve_peer reads the addresses at position 5.
    return array(entry->name, Value(std::move(aliases)), entry->address_type,
                 entry->address_length, Value(std::move(addresses)));
}

}  // namespace rt
