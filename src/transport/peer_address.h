#pragma once
// The addresses a connection is made with: the 16-byte IPv4 address record of bind and
// connect, and the peer address text "tcp://host:port".

#include <optional>
#include <string>

#include "rtserver/runtime/value.h"

namespace rt {

// POKEFORMAT "wwlll" of (2, the port in network order, the IPv4 address, 0, 0).
std::string address_record(const Value& port, const Value& ipv4_address);

struct PeerAddress {
    Value ipv4_address;  // as INET_ADDR gives it
    Value port;
};

// Parses "tcp://host:port" (the prefix in lower case) and resolves the host: a dotted IPv4
// address as it is, else by name, the first address of the result. Nothing when the text
// is malformed or the host has no address.
std::optional<PeerAddress> resolve_peer(const Value& address);

}  // namespace rt
