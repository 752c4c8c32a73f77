#pragma once
// A browser's connection as the gateway reads it: plain TCP, or TLS when the gateway has a
// certificate. The HTTP connection does the TLS handshake; an upgrade hands the stream on
// to the page's WebSocket as it is.

#include <variant>

#include "net.h"

namespace web {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using BrowserStream = std::variant<PlainStream, TlsStream>;

// The TCP stream under either: its time-outs and its socket.
inline beast::tcp_stream& tcp_layer(BrowserStream& stream)
{
    return std::visit([](auto& s) -> beast::tcp_stream& { return beast::get_lowest_layer(s); }, stream);
}

}  // namespace web
