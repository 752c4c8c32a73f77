/*
 * Drives a server under test from a test program: it connects over plain TCP or TLS, passes the
 * received bytes to m_protocol, and lets the test find windows, report events and answer what the
 * server asks. Once connected, the code here reads the socket only inside pump(), so replies and
 * server requests come in while the test waits, not between its calls. Message boxes and dialog
 * runs are parked in m_awaited, newest last, until the test answers them or their window goes.
 * Outgoing bytes leave through write(), which picks the TLS session if there is one and the bare
 * socket otherwise.
 */
#include "rtserver/client/test_terminal.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "client/harness_sockets.h"
#include "client/menu_description.h"
#include "client/server_events.h"
#include "client/tls_session.h"
#include "platform/sockets.h"
#include "transport/peer_address.h"

namespace rt::client {

namespace sockets = platform::sockets;

namespace {

constexpr int kShutdownBoth = 2;
constexpr std::size_t kReadChunk = 65536;
// Serves both as the pause between two tries and as the least time that one try to connect is
// given.
constexpr std::chrono::milliseconds kConnectRetry{50};
constexpr const char* kLoopbackHost = "127.0.0.1";

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of failing: "Log" does not start with "Login". An empty prefix matches every text.
bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The caption an object was created with, which typing does not change: a window's title,
// a label's text, a button's caption, an edit's initial text.
std::string created_caption(const TerminalObject& object)
{
    // type() replaces an edit's text, so for an edit the caption is taken from its creation
    // argument instead.
    return object.kind() == ObjectKind::Edit ? display_text(object.argument(2)) : object.text();
}

}  // namespace

// A reply whose event was not sent has no state and gives the shared nil. Otherwise the reference
// points into the state that the reply shares with the callback in report(), so it must not
// outlive the last holder of that state.
const Value& EventReply::value() const
{
    static const Value nil;
    return m_state ? m_state->value : nil;
}

// The time-out serves twice: it bounds the connecting here, and in m_timeout it bounds each later
// write and wait, which start their own deadline from it. The empty third field of the endpoint
// means no TLS.
TestTerminal::TestTerminal(int port, std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_protocol(*this, [this](std::string_view bytes) { write(bytes); })
{
    if (!connect(TerminalEndpoint{kLoopbackHost, port, {}}, std::chrono::steady_clock::now() + timeout))
        throw HarnessError("no server accepted on port " + std::to_string(port) + " within " +
                           std::to_string(timeout.count()) + " ms");
}

// With TLS a finished handshake does not prove that a server is there, since a front may answer
// for one that is not listening yet. So this returns only once the first bytes have come, and
// starts over when the front closes before that. A front that closes 10 ms after the start is
// tried again at about 60 ms, and so on until the time is up.
TestTerminal::TestTerminal(const TerminalEndpoint& endpoint, std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_protocol(*this, [this](std::string_view bytes) { write(bytes); })
{
    // Checked before any connecting, so a build without TLS fails at once and not after the
    // time-out.
    if (endpoint.tls && !tls_available())
        throw HarnessError(kNoTlsInThisBuild);
    const std::string where = endpoint.host + ":" + std::to_string(endpoint.port);
    // One deadline covers all the tries; a new try does not get the full time again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const HarnessError closed_after_handshake(
        "TLS: " + where + " closed the connection after the handshake, before the server sent "
        "anything, for " + std::to_string(timeout.count()) +
        " ms (does the server behind the TLS front run?)");
    // Once the front has closed after a handshake, a try that the time runs out in (while
    // connecting, during the handshake or waiting for the first bytes) fails for that reason.
    bool closed_before = false;
    for (;;) {
        bool connected = false;
        try {
            // A handshake failure with time left, such as a certificate that is not accepted, goes
            // on to the caller unchanged and ends the tries. Only a failure at the very end of the
            // time is replaced by the earlier reason. The millisecond of slack is needed because
            // the time left is cut to whole milliseconds: with 0.7 ms to go the handshake already
            // gives up, though the deadline has not passed.
            connected = connect(endpoint, deadline);
        } catch (const HarnessError&) {
            // (The handshake gives up when less than a millisecond is left.)
            if (closed_before &&
                std::chrono::steady_clock::now() + std::chrono::milliseconds(1) >= deadline)
                throw closed_after_handshake;
            throw;
        }
        if (!connected && closed_before)
            throw closed_after_handshake;
        if (!connected)
            throw HarnessError("no server accepted on " + where + " within " +
                               std::to_string(timeout.count()) + " ms");
        // A plain connection counts as made once it is accepted; its first bytes are left to the
        // first pump().
        if (!m_tls)
            return;
        // Every outcome but Came has already disconnected, so the next try begins with no socket
        // and no TLS session.
        switch (await_first_bytes(deadline)) {
        case FirstBytes::Came:
            return;
        case FirstBytes::TimedOut:
            if (closed_before)
                throw closed_after_handshake;
            throw HarnessError("TLS: the server sent nothing within " +
                               std::to_string(timeout.count()) + " ms of the handshake");
        case FirstBytes::Closed:
            // A front whose server does not listen yet closes the connection at once.
            closed_before = true;
            // Gives up now if the pause alone would pass the deadline: with 30 ms left, the 50 ms
            // pause leaves no time for another try.
            if (std::chrono::steady_clock::now() + kConnectRetry > deadline)
                throw closed_after_handshake;
            std::this_thread::sleep_for(kConnectRetry);
            break;
        }
    }
}

// Returns false only when no connection was accepted in time. An unknown host or a failed
// handshake throws instead. On true, m_socket is open, and m_tls is set if the endpoint asks for
// TLS.
bool TestTerminal::connect(const TerminalEndpoint& endpoint, std::chrono::steady_clock::time_point deadline)
{
    start_socket_library();
    const std::optional<PeerAddress> peer =
        resolve_peer(Value("tcp://" + endpoint.host + ":" + std::to_string(endpoint.port)));
    if (!peer)
        throw HarnessError("cannot find the address of the host \"" + endpoint.host + "\"");
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left may be small or negative, yet a try gets at least 50 ms: 10 ms left
        // becomes 50. So even a very short time-out makes one real try, and the last one may run a
        // little past the deadline.
        m_socket = connect_to(*peer, std::max(left, kConnectRetry));
        if (m_socket != sockets::kNoSocket)
            break;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kConnectRetry);
    }
    // Paired with forget_terminal_connection() in disconnect(), which is given the same socket.
    note_terminal_connection(endpoint.port, m_socket);
    if (!endpoint.tls)
        return true;
    // A copy, so that filling in the name leaves the caller's endpoint as it was. Without a name
    // of its own, the certificate is checked against the host connected to.
    TlsSettings settings = *endpoint.tls;
    if (settings.server_name.empty())
        settings.server_name = endpoint.host;
    try {
        m_tls = TlsSession::start(m_socket, settings, deadline);
    } catch (...) {
        // The constructor lets this exception out, and an object whose constructor throws gets no
        // destructor call, so the socket has to be closed here.
        disconnect();
        throw;
    }
    return true;
}

// Tells a front that closed at once, which is worth another try, from a failure, which throws. All
// paths except the one with data disconnect first, for the constructor may throw next or connect
// anew.
TestTerminal::FirstBytes TestTerminal::await_first_bytes(std::chrono::steady_clock::time_point deadline)
{
    TlsSession::Received first = m_tls->receive(deadline);
    switch (first.kind) {
    case TlsSession::Received::Kind::Data:
        // These bytes have left the TLS session already; unless they are fed here, no later pump()
        // would see them.
        m_protocol.feed(first.bytes);
        m_protocol.process();
        return FirstBytes::Came;
    case TlsSession::Received::Kind::Lost:
        disconnect();
        throw HarnessError(first.reason);
    case TlsSession::Received::Kind::Closed:
        disconnect();
        return FirstBytes::Closed;
    case TlsSession::Received::Kind::TimedOut:
        break;
    }
    disconnect();
    return FirstBytes::TimedOut;
}

TestTerminal::~TestTerminal()
{
    disconnect();
}

// Can be called repeatedly, since both members are reset once closed. TLS goes first because its
// farewell still has to cross the socket.
void TestTerminal::disconnect()
{
    if (m_tls) {
        m_tls->close();
        m_tls.reset();
    }
    if (m_socket != sockets::kNoSocket) {
        // Done while the socket is still open: once it is closed, the system may give the same
        // number to another connection.
        forget_terminal_connection(m_socket);
        sockets::shutdown(m_socket, kShutdownBoth);
        sockets::close(m_socket);
        m_socket = sockets::kNoSocket;
    }
}

void TestTerminal::trace_to(std::function<void(const std::string&)> tracer)
{
    m_protocol.set_tracer(std::move(tracer));
}

// Sends the whole text or throws. The deadline is set once for all of it, not anew for each part.
void TestTerminal::write(std::string_view bytes)
{
    // Bounded like the waits: a server that stops reading cannot hold the test here.
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    if (m_tls) {
        m_tls->send(bytes, deadline);
        return;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left can have reached 0 or less by now, so at least 1 ms is asked for.
        const int n = sockets::send_within(m_socket, bytes.data() + sent,
                                           static_cast<int>(bytes.size() - sent),
                                           static_cast<int>(std::max<long long>(1, left.count())));
        if (n <= 0) {
            const int error = sockets::last_error();
            throw HarnessError(error == sockets::kWsaETimedOut
                                   ? "timed out after " + std::to_string(m_timeout.count()) +
                                         " ms sending to a server that does not read"
                                   : "sending to the server failed, error " + std::to_string(error));
        }
        // A send may take only a part: if 4096 of 10000 bytes went, the next round starts at byte
        // 4096 with 5904 to go.
        sent += static_cast<std::size_t>(n);
    }
}

// Does one read at most. True means that something happened, bytes or the end of the connection,
// so the caller should look at its condition and the session's state again; false means that
// nothing came.
bool TestTerminal::pump(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond counts as 0 here, so false can come slightly before the
    // deadline; the callers therefore check the clock as well.
    if (left.count() <= 0)
        return false;
    if (m_tls)
        return pump_tls(deadline);
    // NOTE: a receive time-out of 0 would mean none at all.
    sockets::set_receive_timeout(m_socket, static_cast<int>(std::max<long long>(1, left.count())));
    std::string buffer(kReadChunk, '\0');
    const int n = sockets::recv(m_socket, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n > 0) {
        m_protocol.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        m_protocol.process();
        return true;
    }
    // A receive of 0 bytes is the orderly end of the stream, so no reason is passed on.
    if (n == 0) {
        m_protocol.connection_closed();
        return true;
    }
    const int error = sockets::last_error();
    constexpr int kWsaETimedOut = 10060;
    constexpr int kWsaEWouldBlock = 10035;
    // Both errors say only that no bytes came in time; the session goes on.
    if (error == kWsaETimedOut || error == kWsaEWouldBlock)
        return false;
    m_protocol.connection_closed("receive failed, error " + std::to_string(error));
    return true;
}

bool TestTerminal::pump_tls(std::chrono::steady_clock::time_point deadline)
{
    TlsSession::Received got = m_tls->receive(deadline);
    switch (got.kind) {
    case TlsSession::Received::Kind::Data:
        m_protocol.feed(got.bytes);
        m_protocol.process();
        return true;
    // Both end the session for the protocol. The reason is empty after an orderly end and says
    // what happened otherwise.
    case TlsSession::Received::Kind::Closed:
    case TlsSession::Received::Kind::Lost:
        m_protocol.connection_closed(got.reason);
        return true;
    case TlsSession::Received::Kind::TimedOut:
        break;
    }
    return false;
}

// Tests the condition, then reads once, and repeats. If the condition holds already, it returns
// without reading anything.
void TestTerminal::wait_until(const std::function<bool()>& condition, std::string_view what)
{
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    for (;;) {
        if (condition())
            return;
        // Looked at after the condition, so a wait that was met by the last bytes before the
        // session ended still succeeds.
        if (m_protocol.state() != TerminalProtocol::State::Running) {
            throw HarnessError("the session ended while waiting for " + std::string(what) +
                               (m_protocol.state() == TerminalProtocol::State::Lost
                                    ? ": " + m_protocol.lost_reason()
                                    : std::string()));
        }
        // A false from pump() is not enough for a time-out, as it may come a fraction of a
        // millisecond early; the clock decides.
        if (!pump(deadline) && std::chrono::steady_clock::now() >= deadline) {
            throw HarnessError("timed out after " + std::to_string(m_timeout.count()) +
                               " ms waiting for " + std::string(what));
        }
    }
}

// Objects that are gone can still be listed, hence the check. Returns null when no frame window is
// left.
TerminalObjectRef TestTerminal::frame() const
{
    for (const TerminalObjectRef& object : objects()) {
        if (object->kind() == ObjectKind::FrameWindow && !object->gone())
            return object;
    }
    return nullptr;
}

// Takes windows of any kind, also hidden ones, and the first match in the order of objects() wins:
// "Order 1" also matches a window titled "Order 12" if that is listed earlier.
TerminalObjectRef TestTerminal::window(std::string_view title_prefix) const
{
    for (const TerminalObjectRef& object : objects()) {
        if (is_window(object->kind()) && !object->gone() && starts_with(object->text(), title_prefix))
            return object;
    }
    return nullptr;
}

// Goes by the caption from creation, so an edit is still found by its initial text after the test
// has typed into it.
TerminalObjectRef TestTerminal::find_in(const TerminalObjectRef& container, ObjectKind kind,
                                        std::string_view caption_prefix) const
{
    return find_first(container, [&](const TerminalObject& object) {
        return object.kind() == kind && starts_with(created_caption(object), caption_prefix);
    });
}

// Only edits are looked at, and the name must match as a whole, not just at its start.
TerminalObjectRef TestTerminal::find_named(const TerminalObjectRef& container,
                                           std::string_view name) const
{
    return find_first(container, [&](const TerminalObject& object) {
        return object.kind() == ObjectKind::Edit && display_text(object.argument(1)) == name;
    });
}

// The container itself is not offered to `wanted`, only what lies below it. `wanted` must not
// change the tree, because the search holds iterators into the lists of children.
TerminalObjectRef TestTerminal::find_first(
    const TerminalObjectRef& container, const std::function<bool(const TerminalObject&)>& wanted)
{
    // Depth first with a stack of its own, since the server decides how deep the tree is,
    // and each object once, whatever links the server made.
    struct Place {
        const TerminalObject* container;
        TerminalObject::Children::const_iterator next;
    };
    if (!container)
        return nullptr;
    // The container counts as seen from the start, so a link back to it is not followed.
    std::unordered_set<const TerminalObject*> seen{container.get()};
    std::vector<Place> path{{container.get(), container->children().begin()}};
    while (!path.empty()) {
        Place& place = path.back();
        if (place.next == place.container->children().end()) {
            path.pop_back();
            continue;
        }
        // The iterator moves on before push_back below, which may move the elements of `path` and
        // leave `place` dangling. `child` stays good, as it refers to the container's own list.
        const TerminalObjectRef& child = (place.next++)->child;
        // If A holds B and C and both hold D, the order is B, D, C; the second link to D is
        // skipped, and a circle of links ends here too.
        if (!seen.insert(child.get()).second)
            continue;
        if (wanted(*child))
            return child;
        path.push_back({child.get(), child->children().begin()});
    }
    return nullptr;
}

TerminalObjectRef TestTerminal::wait_for_window(std::string_view title_prefix)
{
    TerminalObjectRef found;
    // The assignment keeps the very window that met the condition, so no second search is needed.
    // A window that exists but is not shown yet keeps the wait going.
    wait_until([&] { return (found = window(title_prefix)) && found->shown(); },
               "a window titled \"" + std::string(title_prefix) + "...\"");
    return found;
}

// Sends the event without waiting for its answer. The state is shared with the callback, so the
// answer finds its place whenever it comes, even if the test has dropped the reply by then.
EventReply TestTerminal::report(const TerminalObjectRef& object, std::string_view name,
                                Array further, std::function<void(const Value&)> then)
{
    EventReply reply;
    auto state = std::make_shared<EventReply::State>();
    const bool sent = m_protocol.report_event(object, name, std::move(further),
                                              [state, then](const Value& value) {
                                                  // The reply is filled in before `then` runs, so
                                                  // whatever `then` sets off already finds it arrived.
                                                  state->arrived = true;
                                                  state->value = value;
                                                  if (then)
                                                      then(value);
                                              });
    // Without a state the reply counts as not sent, which wait_for() refuses.
    if (sent)
        reply.m_state = state;
    return reply;
}

EventReply TestTerminal::click(const TerminalObjectRef& object)
{
    return report(object, kClickEvent, {});
}

// Goes by an item's command, not its label, and parses the frame's menu on each call, so it
// follows a menu the server has changed. The command is the only further argument of the event.
EventReply TestTerminal::choose(std::string_view command)
{
    const TerminalObjectRef frame_window = frame();
    if (!frame_window)
        throw HarnessError("no frame window to choose \"" + std::string(command) + "\" from");
    const MenuParse menu = parse_menu(frame_window->menu());
    for (const Menu& m : menu.menus) {
        for (const MenuItem& item : m.items) {
            if (!item.separator && item.command == command)
                return report(frame_window, kCommandEvent, Array{Value(item.command)});
        }
    }
    throw HarnessError("the frame's menu has no item with the command \"" + std::string(command) + "\"");
}

// Without a close event the window closes at once and the reply returned is an unsent one, so
// wait_for() must not be called on it. Otherwise the server decides: only a logical true closes
// the window, while false, nil or a number leaves it open. That happens when the answer is read,
// so the test has to wait for it.
EventReply TestTerminal::request_close(const TerminalObjectRef& window)
{
    if (!window->has_event(kCloseEvent)) {
        close_window(window);
        return {};
    }
    return report(window, kCloseEvent, {}, [this, window](const Value& allowed) {
        if (allowed.is_logical() && allowed.logical())
            close_window(window);
    });
}

void TestTerminal::close_window(const TerminalObjectRef& window)
{
    // A dialog that the server runs is still the server's once its run ends (it reads the
    // edits and destroys it then): closing it ends the run with nil.
    const auto run = std::find_if(m_awaited.begin(), m_awaited.end(), [&](const Awaited& awaited) {
        return !awaited.is_box && awaited.dialog == window && !awaited.reply.answered();
    });
    if (run != m_awaited.end()) {
        // The reply is moved out because the erase destroys its entry; the run is off the list
        // before its nil is sent.
        Reply reply = std::move(run->reply);
        m_awaited.erase(run);
        // Only hidden: window_closed() is not called on this path.
        window->set_shown(false);
        reply.send(Value());
        return;
    }
    m_protocol.window_closed(window);
    // Comes after window_closed(), as it goes by which owners and dialogs are gone.
    answer_gone();
}

void TestTerminal::answer_gone()
{
    // As on a real terminal: a box goes with the window it was asked on and answers as Esc
    // would (nil where Esc does nothing), and a run ends with nil when its dialog goes.
    for (Awaited& awaited : m_awaited) {
        // Entries the test has answered stay in the list until the sweep at the end of this
        // method; they must not be answered twice.
        if (awaited.reply.answered())
            continue;
        if (awaited.is_box && awaited.box.owner && awaited.box.owner->gone()) {
            // A box whose escape_answer is 2 answers 2; one that has none answers nil. A box
            // without an owner is not touched here.
            const std::optional<int> escape = awaited.box.decoded.escape_answer;
            awaited.reply.send(escape ? Value(*escape) : Value());
        } else if (!awaited.is_box && awaited.dialog->gone()) {
            awaited.reply.send(Value());
        }
    }
    std::erase_if(m_awaited, [](const Awaited& awaited) { return awaited.reply.answered(); });
}

// Sets the text on the terminal's own object; nothing is reported or awaited here.
void TestTerminal::type(const TerminalObjectRef& edit, std::string text)
{
    edit->set_edit_text(std::move(text));
}

// Keeps the request open and returns at once. The reply goes out later, from answer_message_box()
// or from answer_gone().
void TestTerminal::message_box(const MessageBoxRequest& box, Reply reply)
{
    Awaited awaited;
    awaited.is_box = true;
    awaited.box = box;
    awaited.reply = reply;
    m_awaited.push_back(std::move(awaited));
}

void TestTerminal::execute(const TerminalObjectRef& dialog, Reply reply)
{
    // As on the real terminal: a dialog that runs already is not run again, and the second
    // "Execute" is answered at once, so that the first keeps the answer the user gives it.
    const bool running = std::any_of(m_awaited.begin(), m_awaited.end(), [&](const Awaited& a) {
        return !a.is_box && a.dialog == dialog && !a.reply.answered();
    });
    if (running) {
        problem("\"Execute\" of a dialog that runs already: answered nil");
        reply.send(Value());
        return;
    }
    Awaited awaited;
    awaited.dialog = dialog;
    awaited.reply = reply;
    m_awaited.push_back(std::move(awaited));
}

// Only the newest unanswered entry counts. With a message box open over a running dialog,
// innermost(false) gives null until the box is answered. The pointer leads into m_awaited, so it
// must be used before that list changes.
TestTerminal::Awaited* TestTerminal::innermost(bool box)
{
    for (auto it = m_awaited.rbegin(); it != m_awaited.rend(); ++it) {
        if (!it->reply.answered())
            return it->is_box == box ? &*it : nullptr;
    }
    return nullptr;
}

MessageBoxRequest TestTerminal::wait_for_message_box()
{
    wait_until([&] { return innermost(true) != nullptr; }, "a message box");
    // Cannot be null: nothing is read between the condition and this line. The caller gets a copy,
    // and the box stays open.
    return innermost(true)->box;
}

void TestTerminal::answer_message_box(int button_id)
{
    Awaited* box = innermost(true);
    if (!box)
        throw HarnessError("no message box is open to answer");
    // The entry stays in the list as answered, and innermost() passes over it from now on.
    box->reply.send(Value(button_id));
}

TerminalObjectRef TestTerminal::wait_for_dialog_run()
{
    wait_until([&] { return innermost(false) != nullptr; }, "a dialog run");
    return innermost(false)->dialog;
}

// Any value can be the result. Unlike close_window(), this does not hide the dialog.
void TestTerminal::end_dialog_run(const Value& result)
{
    Awaited* run = innermost(false);
    if (!run)
        throw HarnessError("no dialog is running to end");
    run->reply.send(result);
}

Value TestTerminal::wait_for(const EventReply& reply)
{
    // Such a reply could never arrive, so this fails at once instead of using up the time-out.
    if (!reply.sent())
        throw HarnessError("waiting for the reply to an event that was not sent (not registered)");
    wait_until([&] { return reply.arrived(); }, "the reply to an event");
    return reply.value();
}

void TestTerminal::settle()
{
    // Both counts must be 0 at the same look: with none in flight but two queued, the wait goes
    // on.
    wait_until([&] {
        const WaitStack& waits = m_protocol.waits();
        return waits.events_in_flight() == 0 && waits.queued_events() == 0;
    }, "the replies to every event");
}

// Has a loop of its own because wait_until() treats the end of the session as a failure, while
// here it is the aim.
void TestTerminal::wait_for_end()
{
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    while (m_protocol.state() == TerminalProtocol::State::Running) {
        if (!pump(deadline) && std::chrono::steady_clock::now() >= deadline)
            throw HarnessError("timed out waiting for the end of the session");
    }
    // The session no longer runs, but only an orderly end is a success; a lost connection throws
    // with its reason.
    if (m_protocol.state() != TerminalProtocol::State::Ended)
        throw HarnessError("the session was lost: " + m_protocol.lost_reason());
}

}  // namespace rt::client
