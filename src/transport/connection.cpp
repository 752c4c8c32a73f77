#include "transport/connection.h"

#include <cstdio>

#include "objects/robject.h"
#include "platform/message_box.h"
#include "platform/sockets.h"
#include "runtime/call_trace.h"
#include "runtime/diagnostics.h"
#include "session/rtid.h"
#include "transport/frame.h"
#include "transport/poke_format.h"
#include "transport/socket_binding.h"
#include "transport/wire_codec.h"

namespace rt {

namespace {

constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kIpProtoTcp = 6;
constexpr int kShutdownBoth = 2;
constexpr int kStyleExclamation = 48;
constexpr int kCallChainLines = 5;

// The socket of the connection, nil while none is held.
Value g_connection;

// The socket that sends and receives use: without a connection, the invalid socket -1, so
// that the calls fail (and are reported) instead of touching some other handle.
Value connection_socket()
{
    return g_connection.is_nil() ? Value(platform::sockets::kNoSocket) : g_connection;
}

bool failed(const Value& result)
{
    return result.number() == -1;
}

std::string address_record(const Value& port, const Value& address)
{
    return POKEFORMAT(array(kAfInet, HTONS(port), address, 0, 0), "wwlll");
}

std::string right_aligned(long long n, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%*lld", width, n);
    return text;
}

}  // namespace

bool RACCEPT(const Value& port)
{
    RT_ROUTINE_ARGS("RACCEPT", port);
    const Value listener = SOCKET(kAfInet, kSockStream, kIpProtoTcp);
    if (failed(listener))
        return false;
    if (BIND(listener, address_record(port, 0)).number() != 0 ||
        LISTEN(listener, 1).number() != 0) {
        CLOSESOCKET(listener);
        return false;
    }
    Value peer;
    const Value accepted = ACCEPT(listener, &peer);
    CLOSESOCKET(listener);  // no second terminal can connect
    if (failed(accepted))
        return false;
    // Every frame goes out in one send; back-to-back posts must not wait on delayed ACKs.
    platform::sockets::set_no_delay(static_cast<platform::sockets::Socket>(accepted.number()));
    g_connection = accepted;
    return true;
}

bool RCONNECT(const Value& address)
{
    RT_ROUTINE_ARGS("RCONNECT", address);
    static constexpr std::string_view kPrefix = "tcp://";
    if (!address.is_string() || address.string().compare(0, kPrefix.size(), kPrefix) != 0)
        return false;
    const std::string rest = address.string().substr(kPrefix.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos)
        return false;
    const Value port(wire::read_number_field(std::string_view(rest).substr(colon + 1)));
    const Value host(rest.substr(0, colon));

    Value ip = INET_ADDR(host);
    if (failed(ip)) {
        const Value entry = GETHOSTBYNAME(host);
        const Value addresses = entry.at(5);
        if (addresses.is_array() && addresses.at(1).is_string()) {
            // The address bytes in network order, read as INET_ADDR would give them.
            const std::uint32_t bytes = frame::read_le32(addresses.at(1).string());
            ip = Value(static_cast<double>(static_cast<std::int32_t>(bytes)));
        }
        if (failed(ip))
            return false;
    }
    const Value s = SOCKET(kAfInet, kSockStream, kIpProtoTcp);
    if (failed(s))
        return false;
    if (failed(CONNECT(s, address_record(port, ip)))) {
        CLOSESOCKET(s);
        return false;
    }
    platform::sockets::set_no_delay(static_cast<platform::sockets::Socket>(s.number()));
    g_connection = s;
    return true;
}

void RDISCONNECT()
{
    RT_ROUTINE("RDISCONNECT");
    if (g_connection.is_nil())
        return;
    SHUTDOWN(g_connection, kShutdownBoth);
    CLOSESOCKET(g_connection);
    g_connection = Value();
}

bool connected()
{
    return !g_connection.is_nil();
}

void RSEND(bool await, const Value& message, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RSEND", where, await, message);
    std::uint32_t flags = await ? frame::kAwaitBit : 0;
    Value wire_message = message;
    if (message.is_array()) {
        Array elements = message.array();  // objects are replaced in a copy
        for (std::size_t k = 1; k <= elements.size() && k <= frame::kMaxFlaggedElement; ++k) {
            Value& element = elements[k - 1];
            if (!element.is_object())
                continue;
            const auto* remote = dynamic_cast<const RObject*>(element.object().get());
            element = remote ? remote->nTID : Value();
            flags |= 1u << k;
        }
        wire_message = Value(std::move(elements));
    }
    std::string pending = frame::encode(flags, wire_message);
    RT_LINE();
    std::size_t sent_total = 0;
    while (sent_total < pending.size()) {
        const Value sent = SEND(connection_socket(), pending.substr(sent_total));
        if (sent.number() <= 0) {
            SOCKET_ERROR();
            return;
        }
        sent_total += static_cast<std::size_t>(sent.number());
    }
}

void post_message(Value message, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RPOSTCOMMAND", where, message);
    RSEND(false, message);
}

Value RECV_BYTES(const Value& socket, std::int64_t count)
{
    RT_ROUTINE_ARGS("RECV_BYTES", socket, static_cast<double>(count));
    std::string buffer;
    if (count <= 0)
        return Value(std::move(buffer));
    buffer.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, kMaxRecvBytes)));
    while (static_cast<std::int64_t>(buffer.size()) < count) {
        Value received;
        RT_LINE();
        const Value n =
            RECV(socket, &received, static_cast<double>(count - static_cast<std::int64_t>(buffer.size())));
        if (n.number() <= 0) {
            SOCKET_ERROR();
            return {};
        }
        buffer += received.string();
    }
    return Value(std::move(buffer));
}

Value RRECV(bool& await)
{
    RT_ROUTINE("RRECV");
    for (;;) {
        RT_LINE();
        const Value header = RECV_BYTES(connection_socket(), frame::kLengthFieldSize);
        if (header.is_nil())
            throw SessionLost{"receive failed"};
        const std::uint32_t length = frame::read_le32(header.string());
        switch (frame::classify_body_length(length)) {
        case frame::BodyLength::Untrusted: {
            const std::string why = "frame body length " + std::to_string(length) +
                                    " exceeds the limit of " +
                                    std::to_string(frame::kMaxBodyLength) + " bytes";
            note("rrecv", why);
            throw SessionLost{why};
        }
        case frame::BodyLength::TooShort:
            RT_LINE();
            if (RECV_BYTES(connection_socket(), length).is_nil())
                throw SessionLost{"receive failed"};
            note("rrecv", "dropped a frame of " + std::to_string(length) +
                              " bytes: too short for a flag word");
            continue;
        case frame::BodyLength::Message:
            break;
        }
        RT_LINE();
        const Value body = RECV_BYTES(connection_socket(), length);
        if (body.is_nil())
            throw SessionLost{"receive failed"};
        frame::DecodedBody decoded = frame::decode_body(body.string());
        if (!decoded.error.empty()) {
            note("rrecv", "dropped a frame: " + decoded.error);
            continue;
        }
        await = (decoded.flags & frame::kAwaitBit) != 0;
        Value message = std::move(decoded.message);
        if (message.is_array()) {
            Array& elements = message.array();
            for (std::size_t k = 1; k <= elements.size() && k <= frame::kMaxFlaggedElement; ++k) {
                if (!(decoded.flags & (1u << k)))
                    continue;
                const Value tid = elements[k - 1];
                ObjectRef object = GETTIDOBJECT(tid);
                if (!object)
                    note("rrecv", "element " + std::to_string(k) + " names TID " +
                                      debug_text(tid) + ", which is not registered");
                elements[k - 1] = Value(std::move(object));
            }
        }
        return message;
    }
}

void SOCKET_ERROR()
{
    RT_ROUTINE("SOCKET_ERROR");
    const auto calls = trace::snapshot(1);  // the routines above this one
    std::string text = "Connection failure: ";
    text += right_aligned(static_cast<long long>(WSAGETLASTERROR().number()), 10);
    text += "\r\n";
    for (int i = 0; i < kCallChainLines; ++i) {
        const bool known = static_cast<std::size_t>(i) < calls.size();
        text += known ? calls[static_cast<std::size_t>(i)].name : std::string();
        text += right_aligned(known ? calls[static_cast<std::size_t>(i)].line : 0, 10);
        text += "\r\n";
    }
    platform::message_box(text, "Remote terminal", kStyleExclamation);
}

}  // namespace rt
