#pragma once
// TLS on a terminal's connected socket. The engine reads and writes memory buffers, and the
// bytes cross the socket through the harness's own bounded socket calls, so that every
// step of the handshake and of the session ends by the deadline it is given. One engine is
// built in: OpenSSL (tls_session_openssl.cpp) or none (tls_session_unavailable.cpp).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sockets.h"
#include "rtserver/client/terminal_endpoint.h"

namespace rt::client {

// The text of the HarnessError for a TLS endpoint in a build without an engine.
inline constexpr const char* kNoTlsInThisBuild =
    "TLS: this build of the client library has no TLS (it was built without OpenSSL); "
    "connect to the server without TLS";

class TlsSession {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    struct Received {
        enum class Kind {
            Data,      // `bytes` holds what came
            Closed,    // the server ended the connection (`reason` says how, when not in order)
            Lost,      // a failure; `reason` says which
            TimedOut,  // nothing came by the deadline
        };
        Kind kind = Kind::TimedOut;
        std::string bytes;
        std::string reason;
    };

    // Runs the handshake on `socket` (connected, blocking; the caller keeps it) and checks
    // the server's certificate against the settings' CA and name. HarnessError ("TLS: ...")
    // saying why when the settings cannot be used or the handshake fails; a server that
    // closes the connection during the handshake is such a failure.
    static std::unique_ptr<TlsSession> start(platform::sockets::Socket socket,
                                             const TlsSettings& settings, Deadline deadline);
    virtual ~TlsSession() = default;

    // Encrypts and sends every byte by the deadline; HarnessError otherwise.
    virtual void send(std::string_view bytes, Deadline deadline) = 0;
    // The bytes that came, decrypted, waiting for them until the deadline.
    virtual Received receive(Deadline deadline) = 0;
    // The protocol's version ("TLSv1.3").
    virtual std::string version() const = 0;
    // Tells the server the terminal is leaving (close_notify), waiting at most briefly.
    virtual void close() = 0;
};

}  // namespace rt::client
