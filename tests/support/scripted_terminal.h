#pragma once
// A terminal for in-process tests: it listens on loopback, the code under test connects
// the session's connection to it (connect_server), and a script running on the terminal's
// own thread reads what the server sends and answers it. The terminal opens a fresh
// session (connection, registry, wait depth) for its lifetime.
//
// Watchdog: every receive of the terminal gives up after a time-out and fails the test;
// when the script ends (or fails) the terminal closes its side, so a server still waiting
// in RRECV gets a failed receive (SessionLost) instead of hanging.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/sockets.h"
#include "rtserver/runtime/value.h"
#include "session/session.h"

namespace test {

struct TerminalFrame {
    std::uint32_t flags = 0;
    rt::Value message;  // TIDs stay numbers on the terminal's side
    bool await() const { return flags & 1u; }
    std::string name() const;
};

class ScriptedTerminal {
public:
    static constexpr int kReceiveTimeoutMs = 10000;

    ScriptedTerminal();
    ~ScriptedTerminal();
    ScriptedTerminal(const ScriptedTerminal&) = delete;
    ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

    // Connects the session's connection (RCONNECT) to this terminal and accepts it here.
    void connect_server();

    // Starts the script on the terminal's thread; it ends with the script, and the
    // terminal's side of the connection is closed then.
    void run(std::function<void(ScriptedTerminal&)> script);
    // Waits for the script to end and disconnects the server side.
    void finish();

    // --- for the script ---
    void send(std::uint32_t flags, const rt::Value& message);
    void send_bytes(const std::string& bytes);
    // Sends ["return", value].
    void reply(const rt::Value& value);
    // Sends ["event:" + name, TID flagged as an object, further elements...].
    void event(const std::string& name, double tid, const rt::Value& argument = {},
               bool with_argument = false);
    // The next frame from the server; fails the test (and throws) after the time-out.
    TerminalFrame receive();
    // Receives frames until one named `name` arrives; frames skipped on the way are kept
    // in `skipped` when given.
    TerminalFrame receive_until(const std::string& name, std::vector<TerminalFrame>* skipped = nullptr);
    // Closes the terminal's side now.
    void close();

private:
    std::string read_exactly(std::size_t count);

    rt::ScopedSession m_session;  // first in, last out
    platform::sockets::Socket m_listener = platform::sockets::kNoSocket;
    platform::sockets::Socket m_peer = platform::sockets::kNoSocket;
    int m_port = 0;
    std::thread m_thread;
};

// Raised inside a script when the server sent nothing in time or closed the connection.
struct TerminalFailure {
    std::string what;
};

}  // namespace test
