#pragma once
// One operation per Windows Sockets 1.1 call, taking Values and giving the call's result
// as a number. No logic, no retries, no messages: callers test the results (-1 is failure;
// bind, listen and close give 0 on success). Byte buffers that a call fills come back
// through out-parameters as strings.
//
// Numeric arguments become 32-bit integers: a number's whole part modulo 2^32, 1/0 for a
// logical, the byte of a one-byte string, else 0. An argument with a default takes the
// default when it is nil or not a number.

#include "rtserver/runtime/value.h"

namespace rt {

// RECV never asks the system for more than this many bytes in one call.
inline constexpr int kMaxRecvBytes = 65536;

Value WSASTARTUP(const Value& version = {}, Value* description = nullptr);
Value WSACLEANUP();
Value SOCKET(const Value& family = {}, const Value& type = {}, const Value& protocol = {});
Value CLOSESOCKET(const Value& socket);
Value INET_ADDR(const Value& text);
Value HTONS(const Value& number);
Value BIND(const Value& socket, const Value& address, const Value& length = {});
Value CONNECT(const Value& socket, const Value& address, const Value& length = {});
Value LISTEN(const Value& socket, const Value& backlog = {});
Value ACCEPT(const Value& socket, Value* peer = nullptr);
Value SEND(const Value& socket, const Value& data, const Value& flags = {});
Value RECV(const Value& socket, Value* buffer, const Value& wanted = {}, const Value& flags = {});
Value SHUTDOWN(const Value& socket, const Value& how = {});
Value WSAGETLASTERROR();
// nil on failure, else {name, aliases, address type, address length, addresses}.
Value GETHOSTBYNAME(const Value& name);

}  // namespace rt
