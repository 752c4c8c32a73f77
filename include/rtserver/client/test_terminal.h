#pragma once
/// @file
/// A headless terminal for testing server applications: it connects to the server, keeps
/// everything the server creates as TerminalObjects, and acts as the user would (clicks,
/// menu commands, the close button, typing), answering message boxes and dialog runs when
/// the test says so.
///
/// @code
/// auto server = ServerUnderTest::run_in_process(
///     [](int port) { return rt::run_server_in_process(port, my_app::setup_frame); });
/// TestTerminal terminal(server->port());
/// terminal.wait_for_window("My application");
///
/// EventReply about = terminal.choose("about");
/// MessageBoxRequest box = terminal.wait_for_message_box();
/// EXPECT_EQ(box.caption, "About");
/// terminal.answer_message_box(rt::kIdOk);
/// EXPECT_TRUE(terminal.wait_for(about).is_nil());
///
/// terminal.request_close(terminal.frame());
/// terminal.wait_for_message_box();             // "Do you want to exit?"
/// terminal.answer_message_box(rt::kIdYes);
/// terminal.wait_for_end();
/// EXPECT_EQ(server->wait_for_exit(), 0);
/// @endcode
///
/// Behind a TLS front (stunnel, HAProxy), the terminal connects with TLS
/// (terminal_endpoint.h):
///
/// @code
/// TestTerminal terminal(TerminalEndpoint{"127.0.0.1", front_port, tls_settings});
/// @endcode
///
/// What a test can rely on:
/// - Every wait is bounded: it ends within the terminal's watchdog (the time-out given to
///   the constructor, kHarnessTimeout by default) or throws HarnessError, which names what
///   was awaited. A wait that finds the session ended or lost throws at once, with the
///   reason. Teardown is bounded too (server_under_test.h).
/// - The terminal reads from the server only inside its waits (and the constructor), on
///   the test's own thread: objects() shows what had arrived when the last wait returned.
///   Use one terminal from one thread.
/// - Order: the server waits for its commands innermost first, and so does the terminal:
///   wait_for_message_box() and wait_for_dialog_run() return the innermost box or run not
///   answered yet, and answer_message_box() and end_dialog_run() answer that one; while a
///   box is innermost, a dialog run cannot be ended, and the other way round. Events sent
///   while the server waits are handled at that deeper level; their replies come before
///   the reply of the command that waits.
/// - Answered without the test: "Get" with the edit's text (which type() changes), a box
///   whose window goes as Esc would answer it (nil where Esc does nothing), a run whose
///   dialog goes with nil, a second "Execute" of a running dialog with nil at once (noted
///   in problems()), and "#RtcMain" once no frame window is left (closed by the user or
///   destroyed by the server).
/// - Objects are found by what the server created them with, which the user's typing does
///   not change: find_named() by an edit's name, find_in() by kind and caption or title.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtserver/client/display.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/client/terminal_endpoint.h"
#include "rtserver/client/terminal_protocol.h"

namespace rt::client {

class TlsSession;

/// The server's reply to one event the terminal sent; it arrives during a later wait
/// (TestTerminal::wait_for).
class EventReply {
public:
    /// True once the server's reply has arrived.
    bool arrived() const { return m_state && m_state->arrived; }
    /// The reply's value; nil until it arrived.
    const Value& value() const;
    /// False when the object had not registered the event (or was gone): nothing was sent.
    bool sent() const { return m_state != nullptr; }

private:
    friend class TestTerminal;
    struct State {
        bool arrived = false;
        Value value;
    };
    std::shared_ptr<State> m_state;
};

/// The headless terminal (see the file's description for what a test can rely on).
class TestTerminal : private Display {
public:
    /// Connects to 127.0.0.1:port, retrying while the server starts, for at most `timeout`
    /// (HarnessError after it); every later wait has the same watchdog.
    explicit TestTerminal(int port, std::chrono::milliseconds timeout = kHarnessTimeout);
    /// Connects to the endpoint, retrying while the server starts, for at most `timeout`;
    /// every later wait has the same watchdog. With TLS, the server's certificate must come
    /// from the settings' CA and carry their name (the host when none is given), and the
    /// terminal's certificate is shown when one is given. The constructor returns once the
    /// handshake is done and the server's first bytes came through it (a front refuses a
    /// client certificate only after the handshake under TLS 1.3); a front that closes the
    /// connection before any byte and without a word is tried again, as a server that does
    /// not listen yet. HarnessError ("TLS: ...") says why when the settings cannot be used
    /// (a file missing or unreadable, a key that does not fit), the server's certificate is
    /// not accepted, the server refuses the terminal or closes during the handshake, or
    /// this build has no TLS (tls_available()). Nothing of the protocol is sent before then.
    /// NOTE: the teardown of an in-process server cannot cut off a terminal that reaches it
    /// through a front (the connection it holds is the front's): let such a terminal end
    /// first (declare it after the server and the front).
    explicit TestTerminal(const TerminalEndpoint& endpoint,
                          std::chrono::milliseconds timeout = kHarnessTimeout);
    /// Closes the connection: a server still in its session sees the terminal gone.
    ~TestTerminal() override;
    TestTerminal(const TestTerminal&) = delete;
    TestTerminal& operator=(const TestTerminal&) = delete;

    /// @name What the server created
    /// @{

    /// Every object on the terminal, in the order of creation.
    std::vector<TerminalObjectRef> objects() const { return m_protocol.objects().objects(); }
    /// The object with this TID; null when none.
    TerminalObjectRef find(double tid) const { return m_protocol.objects().find(tid); }
    /// The first frame window that is still open; null when none.
    TerminalObjectRef frame() const;
    /// The first open window whose title starts with the text; null when none.
    TerminalObjectRef window(std::string_view title_prefix) const;
    /// The first object of the kind inside the container's tree (depth first, in the order
    /// of "Add") whose created caption starts with the text: a window's title, a label's
    /// text, a button's caption, an edit's initial text (not what was typed since); null
    /// when none.
    TerminalObjectRef find_in(const TerminalObjectRef& container, ObjectKind kind,
                              std::string_view caption_prefix = {}) const;
    /// The first edit inside the container's tree whose name, as created, is exactly
    /// `name` (REdit's first creation argument); null when none.
    TerminalObjectRef find_named(const TerminalObjectRef& container, std::string_view name) const;
    /// Problems the terminal found in what the server sent.
    const std::vector<std::string>& problems() const { return m_problems; }
    /// Every frame both ways in readable form, from now on.
    void trace_to(std::function<void(const std::string&)> tracer);
    /// @}

    /// @name The user
    /// @{

    /// A mouse click on the object ("lclick").
    EventReply click(const TerminalObjectRef& object);
    /// The menu item of the frame whose command string is `command` ("command");
    /// HarnessError when the frame's menu has no such item.
    EventReply choose(std::string_view command);
    /// The window's close button: a "close" event when registered (the window closes once
    /// the reply is true), else the window closes at once. A dialog whose run goes on is
    /// not taken away: its run ends with nil, and the server destroys it (Esc in a run).
    EventReply request_close(const TerminalObjectRef& window);
    /// Replaces an edit's text as typing would; "Get" answers it from then on.
    void type(const TerminalObjectRef& edit, std::string text);
    /// @}

    /// @name Waiting, each bounded by the watchdog
    /// @{

    /// Until the condition holds; HarnessError naming `what` when it does not in time.
    void wait_until(const std::function<bool()>& condition, std::string_view what);
    /// Until an open window whose title starts with the text is shown; returns it.
    TerminalObjectRef wait_for_window(std::string_view title_prefix);
    /// The innermost message box not answered yet.
    MessageBoxRequest wait_for_message_box();
    /// Answers the innermost box with a button id (rt::kIdYes ...); HarnessError when no
    /// box is innermost.
    void answer_message_box(int button_id);
    /// The dialog of the innermost run ("Execute") not ended yet.
    TerminalObjectRef wait_for_dialog_run();
    /// Ends the innermost run with its result; HarnessError when no run is innermost.
    void end_dialog_run(const Value& result = {});
    /// Until the event's reply has arrived; returns its value. HarnessError when the event
    /// was not sent.
    Value wait_for(const EventReply& reply);
    /// Until every event reported has been answered and nothing awaits an answer of ours.
    void settle();
    /// Until the main loop has been answered and the server has closed the connection;
    /// HarnessError when the session was lost instead.
    void wait_for_end();
    /// @}

    /// The protocol state underneath, for what the calls above do not show.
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

    static TerminalObjectRef find_first(const TerminalObjectRef& container,
                                        const std::function<bool(const TerminalObject&)>& wanted);
    EventReply report(const TerminalObjectRef& object, std::string_view name, Array further,
                      std::function<void(const Value&)> then = {});
    Awaited* innermost(bool box);
    // Answers the boxes whose window and the runs whose dialog are gone.
    void answer_gone();
    void close_window(const TerminalObjectRef& window);
    // Connects (and runs the handshake) by the deadline; false when no server accepted.
    bool connect(const TerminalEndpoint& endpoint, std::chrono::steady_clock::time_point deadline);
    enum class FirstBytes { Came, Closed, TimedOut };
    // Over TLS: waits for the server's first bytes (the connection is closed unless Came).
    FirstBytes await_first_bytes(std::chrono::steady_clock::time_point deadline);
    void disconnect();
    void write(std::string_view bytes);
    // Reads once, for at most the time left; false when nothing came.
    bool pump(std::chrono::steady_clock::time_point deadline);
    bool pump_tls(std::chrono::steady_clock::time_point deadline);

    std::chrono::milliseconds m_timeout;
    int m_socket = -1;
    std::unique_ptr<TlsSession> m_tls;  // null: plain TCP
    TerminalProtocol m_protocol;
    std::vector<Awaited> m_awaited;
    std::vector<std::string> m_problems;
};

}  // namespace rt::client
