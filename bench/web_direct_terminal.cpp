/*
 * Plays a terminal for the bench over one loopback TCP socket, on the calling thread. Each
 * operation sends an event through the protocol object, then loops on read_once() until the
 * display has recorded the awaited result. Bytes go from recv() through feed() and process(), and
 * the display's callbacks leave state that those loops test. The watchdog limits each single wait
 * for data, so an operation needing several reads can last longer than it. A box must be answered
 * with answer_box() before the next click, because click_until_box() takes a box still stored as
 * its result.
 */
#include "web_direct_terminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "rtserver/wire.h"

namespace bench {

namespace {

using rt::client::TerminalObjectRef;

constexpr std::size_t kReceiveChunk = 64 * 1024;
constexpr const char* kChildCommand = "mdichild";  // the demo's File > Create MDI Child

}  // namespace

// Callbacks mostly just record state, and the loops in DirectTerminal test it between reads.
class DirectTerminal::BenchDisplay final : public rt::client::Display {
public:
    void created(const TerminalObjectRef& object) override
    {
        // The first frame window is kept; later ones are ignored while it exists.
        if (!m_frame && object->kind() == rt::client::ObjectKind::FrameWindow)
            m_frame = object;
    }
    void added(const TerminalObjectRef&, const rt::client::AddedChild&) override {}
    void shown(const TerminalObjectRef& object, bool visible) override
    {
        if (visible && object == m_frame)
            m_frame_shown = true;
        // Counts show notifications and never goes down, so callers compare it with an earlier
        // reading.
        if (visible && object->kind() == rt::client::ObjectKind::MDIChildWindow)
            ++m_children_shown;
    }
    void destroyed(const TerminalObjectRef& object) override
    {
        if (object == m_frame)
            m_frame.reset();
    }
    void menu_set(const TerminalObjectRef&) override {}
    void edit_text_set(const TerminalObjectRef&) override {}
    void message_box(const rt::client::MessageBoxRequest& box, rt::client::Reply reply) override
    {
        // The reply is kept unsent, which leaves the box open until answer_box().
        m_box_text = box.text;
        m_box = std::move(reply);
    }
    // Answered at once with an empty value, so no execute request is left pending here.
    void execute(const TerminalObjectRef&, rt::client::Reply reply) override { reply.send(rt::Value()); }
    // Only noted here; read_once() turns it into an exception after process() returns.
    void problem(const std::string& text) override { m_problem = text; }

    TerminalObjectRef m_frame;
    bool m_frame_shown = false;
    int m_children_shown = 0;
    std::optional<rt::client::Reply> m_box;
    std::string m_box_text;
    std::string m_problem;
};

DirectTerminal::DirectTerminal(int port, std::chrono::milliseconds watchdog)
    : m_watchdog(watchdog), m_display(std::make_unique<BenchDisplay>())
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        throw std::runtime_error("direct: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Taken before close(), which may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::close(m_socket);
        throw std::runtime_error("direct: cannot connect: " + reason);
    }
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // as the Qt terminal's socket
    m_protocol = std::make_unique<rt::client::TerminalProtocol>(*m_display, [this](std::string_view frame) {
        while (!frame.empty()) {
            // send() may accept only part of a frame: of 100 bytes with 60 taken, the next pass
            // sends the other 40. MSG_NOSIGNAL makes a closed peer an error return instead of a
            // SIGPIPE.
            const ssize_t n = ::send(m_socket, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("direct: send failed");
            frame.remove_prefix(static_cast<std::size_t>(n));
        }
    });
    // The set-up ends when the server's main loop waits for its answer.
    try {
        while (!m_display->m_frame_shown || m_protocol->waits().commands_waiting() == 0)
            read_once();
    } catch (...) {
        // The destructor doesn't run when a constructor throws, so the socket is closed by hand
        // here.
        m_protocol.reset();
        ::close(m_socket);
        throw;
    }
}

DirectTerminal::~DirectTerminal()
{
    // The protocol goes before the socket because its send callback writes to m_socket.
    m_protocol.reset();
    ::close(m_socket);
}

void DirectTerminal::read_once()
{
    pollfd ready{m_socket, POLLIN, 0};
    // A timeout (0) and a poll error (-1) end in the same exception.
    if (::poll(&ready, 1, static_cast<int>(m_watchdog.count())) <= 0)
        throw std::runtime_error("direct: nothing from the server within the watchdog");
    char chunk[kReceiveChunk];
    const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
    if (n <= 0)
        throw std::runtime_error("direct: the server closed the connection");
    // TCP keeps no message boundaries, so one read may complete no message or several; callers
    // therefore loop on a condition, not on a number of reads.
    m_protocol->feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    m_protocol->process();
    if (!m_display->m_problem.empty())
        throw std::runtime_error("direct: the protocol skipped something: " + m_display->m_problem);
}

void DirectTerminal::settle()
{
    // First drains what has already arrived, without blocking, until the socket reports it is
    // empty; only then does it block for events still unanswered.
    char chunk[kReceiveChunk];
    for (;;) {
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0)
            throw std::runtime_error("direct: the server closed the connection");
        m_protocol->feed(std::string_view(chunk, static_cast<std::size_t>(n)));
        m_protocol->process();
    }
    while (m_protocol->waits().events_in_flight() > 0)
        read_once();
}

void DirectTerminal::click_until_box()
{
    if (!m_display->m_frame || !m_protocol->report_event(m_display->m_frame, rt::kClickEvent))
        throw std::runtime_error("direct: the frame takes no click");
    while (!m_display->m_box)
        read_once();
}

void DirectTerminal::answer_box()
{
    if (!m_display->m_box)
        throw std::runtime_error("direct: no box waits");
    // Copied because reset() destroys the stored reply. Clearing it makes the next
    // click_until_box() wait for a new box.
    const rt::client::Reply reply = *m_display->m_box;
    m_display->m_box.reset();
    reply.send(rt::Value(rt::kIdOk));
}

}  // namespace bench

namespace bench {

void DirectTerminal::open_child_until_shown()
{
    // Read before the command goes out, as the baseline: with 2 shown so far, the loop ends once
    // the count is 3.
    const int shown_before = m_display->m_children_shown;
    if (!m_display->m_frame ||
        !m_protocol->report_event(m_display->m_frame, rt::kCommandEvent, {rt::Value(kChildCommand)}))
        throw std::runtime_error("direct: the frame takes no command");
    while (m_display->m_children_shown == shown_before)
        read_once();
}

}  // namespace bench
