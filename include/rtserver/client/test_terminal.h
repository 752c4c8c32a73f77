#pragma once
// A headless terminal for testing server applications: it connects to the server, keeps
// everything the server creates as TerminalObjects, and acts as the user would (clicks,
// menu commands, the close button, typing), answering message boxes and dialog runs when
// the test says so. Every wait has a watchdog: it throws HarnessError instead of hanging.
//
//     auto server = ServerUnderTest::start_process({"build/native/bin/rtserver"});
//     TestTerminal terminal(server->port());
//     terminal.wait_for_window("Remote terminal demo application");
//
//     EventReply about = terminal.choose("about");
//     MessageBoxRequest box = terminal.wait_for_message_box();
//     EXPECT_EQ(box.caption, "Remote terminal");
//     terminal.answer_message_box(kIdOk);
//     EXPECT_TRUE(terminal.wait_for(about).is_nil());
//
//     terminal.request_close(terminal.frame());
//     terminal.wait_for_message_box();             // "Do you want to exit?"
//     terminal.answer_message_box(kIdYes);
//     terminal.wait_for_end();
//     EXPECT_EQ(server->wait_for_exit(), 0);
//
// Message boxes and dialog runs are answered innermost first, as the server expects;
// "Get" is answered from the edit's text, which type() changes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtserver/client/display.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/client/terminal_protocol.h"

namespace rt::client {

// The server's reply to one event; arrives later (TestTerminal::wait_for).
class EventReply {
public:
    bool arrived() const { return m_state && m_state->arrived; }
    // The reply's value; nil until it arrived.
    const Value& value() const;
    // False when the object had not registered the event: nothing was sent.
    bool sent() const { return m_state != nullptr; }

private:
    friend class TestTerminal;
    struct State {
        bool arrived = false;
        Value value;
    };
    std::shared_ptr<State> m_state;
};

class TestTerminal : private Display {
public:
    // Connects to 127.0.0.1:port, retrying while the server starts, for at most `timeout`;
    // every later wait has the same watchdog.
    explicit TestTerminal(int port, std::chrono::milliseconds timeout = kHarnessTimeout);
    ~TestTerminal() override;
    TestTerminal(const TestTerminal&) = delete;
    TestTerminal& operator=(const TestTerminal&) = delete;

    // --- what the server created ---
    std::vector<TerminalObjectRef> objects() const { return m_protocol.objects().objects(); }
    TerminalObjectRef find(double tid) const { return m_protocol.objects().find(tid); }
    // The first frame window that is still open; null when none.
    TerminalObjectRef frame() const;
    // The open window whose title starts with the text; null when none.
    TerminalObjectRef window(std::string_view title_prefix) const;
    // The first object of the kind inside the container's tree (depth first) whose text
    // starts with the given text; null when none.
    TerminalObjectRef find_in(const TerminalObjectRef& container, ObjectKind kind,
                              std::string_view text_prefix = {}) const;
    // Problems the terminal found in what the server sent.
    const std::vector<std::string>& problems() const { return m_problems; }
    // Every frame both ways in readable form, when tracing was switched on.
    void trace_to(std::function<void(const std::string&)> tracer);

    // --- the user ---
    // A mouse click on the object ("lclick").
    EventReply click(const TerminalObjectRef& object);
    // The menu item of the frame whose command string is `command` ("command"); throws when
    // the frame's menu has no such item.
    EventReply choose(std::string_view command);
    // The window's close button: a "close" event when registered (the window closes once the
    // reply is true), else the window closes at once.
    EventReply request_close(const TerminalObjectRef& window);
    // Replaces an edit's text as typing would.
    void type(const TerminalObjectRef& edit, std::string text);

    // --- waiting, each bounded by the watchdog ---
    void wait_until(const std::function<bool()>& condition, std::string_view what);
    TerminalObjectRef wait_for_window(std::string_view title_prefix);
    // The innermost message box not answered yet. As a real terminal does, a box whose
    // window goes is answered as Esc would answer it (nil where Esc does nothing), a run
    // whose dialog goes is answered nil, and so is a second "Execute" of a running dialog.
    MessageBoxRequest wait_for_message_box();
    void answer_message_box(int button_id);
    // The innermost dialog run ("Execute") not ended yet.
    TerminalObjectRef wait_for_dialog_run();
    void end_dialog_run(const Value& result = {});
    Value wait_for(const EventReply& reply);
    // Until every event reported has been answered and nothing awaits an answer of ours.
    void settle();
    // Until the main loop has been answered and the server has closed the connection.
    void wait_for_end();

    const TerminalProtocol& protocol() const { return m_protocol; }

private:
    struct Awaited {
        bool is_box = false;
        MessageBoxRequest box;
        TerminalObjectRef dialog;
        Reply reply;
    };

    // Display
    void created(const TerminalObjectRef&) override {}
    void added(const TerminalObjectRef&, const AddedChild&) override {}
    void shown(const TerminalObjectRef&, bool) override {}
    void destroyed(const TerminalObjectRef&) override { answer_gone(); }
    void menu_set(const TerminalObjectRef&) override {}
    void edit_text_set(const TerminalObjectRef&) override {}
    void message_box(const MessageBoxRequest& box, Reply reply) override;
    void execute(const TerminalObjectRef& dialog, Reply reply) override;
    void problem(const std::string& text) override { m_problems.push_back(text); }

    EventReply report(const TerminalObjectRef& object, std::string_view name, Array further,
                      std::function<void(const Value&)> then = {});
    Awaited* innermost(bool box);
    // Answers the boxes whose window and the runs whose dialog are gone.
    void answer_gone();
    void write(std::string_view bytes);
    // Reads once, for at most the time left; false when nothing came.
    bool pump(std::chrono::steady_clock::time_point deadline);

    std::chrono::milliseconds m_timeout;
    int m_socket = -1;
    TerminalProtocol m_protocol;
    std::vector<Awaited> m_awaited;
    std::vector<std::string> m_problems;
};

}  // namespace rt::client
