#pragma once
// A test's application server that says only what the test scripts: a loopback listener
// that takes the gateway's one connection, writes the frames it is given and sees whether
// the gateway has closed the connection. Every wait has the watchdog (kWatchdog).

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"
#include "rtserver/transport/frame_reader.h"
#include "server_frame.h"

namespace web::testing {

class ScriptedServer {
public:
    static constexpr std::chrono::milliseconds kPatience{15000};

    // Listens on 127.0.0.1, on a port the system picks.
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }
    // Until the gateway connects; std::runtime_error when it does not.
    void accept() { accept_from(*this); }
    // Until the gateway's next connection to the port of `listening`, taken as this one's:
    // a second session's server behind the same gateway.
    void accept_from(const ScriptedServer& listening);
    // Writes all of `bytes`; false when the connection failed first (closed by the gateway).
    // std::runtime_error when the gateway reads nothing for `patience`. It may be called
    // from a thread of the test's own.
    bool write(std::string_view bytes, std::chrono::milliseconds patience = kPatience);
    // The next message the gateway sends, TIDs as plain numbers; std::runtime_error when
    // none comes within the watchdog.
    rt::Array next_message();
    // Reads, and drops, what the gateway sends until it closes the connection; false when
    // it is still open after `patience`.
    bool closed_by_gateway(std::chrono::milliseconds patience = kPatience);

private:
    int m_listener = -1;
    int m_connection = -1;
    int m_port = 0;
    rt::frame::FrameReader m_reader;
};

}  // namespace web::testing
