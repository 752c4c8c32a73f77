#pragma once
// The reference of the gateway's round trip: the client library straight to the server,
// as the Qt terminal uses it (one TCP connection, TerminalProtocol fed with what arrives,
// a Display of its own), blocking on this thread. Its display keeps what a screen would
// need of the objects and the box that waits; it draws nothing.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "rtserver/client/display.h"
#include "rtserver/client/terminal_protocol.h"

namespace bench {

class DirectTerminal {
public:
    // Connects to 127.0.0.1:port and reads the demo's set-up up to its main loop;
    // std::runtime_error when that takes longer than `watchdog`.
    DirectTerminal(int port, std::chrono::milliseconds watchdog);
    ~DirectTerminal();
    DirectTerminal(const DirectTerminal&) = delete;
    DirectTerminal& operator=(const DirectTerminal&) = delete;

    // A click on the frame; returns once the message box it brings is shown.
    void click_until_box();
    // Answers the box that waits with OK.
    void answer_box();
    // File > Create MDI Child; returns once the child is shown (the last of its frames).
    void open_child_until_shown();
    // Carries out whatever has arrived, and waits for the server's reply to the last click.
    void settle();

private:
    class BenchDisplay;
    // Reads once (waiting at most the watchdog) and carries out what came.
    void read_once();

    std::chrono::milliseconds m_watchdog;
    int m_socket = -1;
    std::unique_ptr<BenchDisplay> m_display;
    std::unique_ptr<rt::client::TerminalProtocol> m_protocol;
};

}  // namespace bench
