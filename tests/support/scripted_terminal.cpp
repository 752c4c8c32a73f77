/*
 * Plays the terminal's end of a connection to the server code, over a real loopback socket inside
 * the test program. The constructor listens, connect_server joins the two ends, and run then
 * starts the script on a thread of its own while the caller goes on with the server side. What the
 * script sends and receives passes through send_bytes and read_exactly, whose TerminalFailure run
 * turns into a test failure. The script's thread and the caller share m_peer without a lock, so
 * finish and the destructor join before they go on.
 */
#include "support/scripted_terminal.h"

#include <gtest/gtest.h>

#include "rtserver/session/messaging.h"
#include "support/time_limits.h"
#include "rtserver/transport/frame.h"
#include "transport/poke_format.h"
#include "transport/socket_binding.h"

namespace test {

namespace sk = platform::sockets;

namespace {
// The socket library is started once for the whole test program.
struct SocketLibrary {
    SocketLibrary()
    {
        std::string description;
        sk::startup(0x0101, description);
    }
};
void ensure_socket_library()
{
    static SocketLibrary library;
}

std::string loopback_record(int port)
{
    // Packs 2 + 2 + 4 + 4 + 4 = 16 bytes, the length the constructor gives to bind.
    return rt::POKEFORMAT(rt::array(2, rt::HTONS(port), rt::INET_ADDR("127.0.0.1"), 0, 0),
                          "wwlll");
}
}  // namespace

std::string TerminalFrame::name() const
{
    const rt::Value n = message.at(1);
    return n.is_string() ? n.string() : std::string();
}

ScriptedTerminal::ScriptedTerminal()
{
    ensure_socket_library();
    m_listener = sk::open(2, 1, 6);
    // Port 0 lets the system pick a free port, which local_port reads back below.
    if (m_listener == sk::kNoSocket || sk::bind(m_listener, loopback_record(0), 16) != 0 ||
        sk::listen(m_listener, 1) != 0) {
        ADD_FAILURE() << "scripted terminal: cannot listen on loopback";
        return;
    }
    m_port = sk::local_port(m_listener);
}

ScriptedTerminal::~ScriptedTerminal()
{
    if (m_thread.joinable())
        m_thread.join();
    close();
    if (m_listener != sk::kNoSocket)
        sk::close(m_listener);
    rt::RDISCONNECT();
}

void ScriptedTerminal::connect_server()
{
    ASSERT_TRUE(rt::RCONNECT("tcp://127.0.0.1:" + std::to_string(m_port)));
    std::string peer;
    // One thread can do both steps: the listener's backlog completes the connect above before
    // accept is called.
    m_peer = sk::accept(m_listener, peer);
    ASSERT_NE(m_peer, sk::kNoSocket);
    sk::set_receive_timeout(m_peer, kReceiveTimeoutMs * timeout_scale());
}

void ScriptedTerminal::run(std::function<void(ScriptedTerminal&)> script)
{
    m_thread = std::thread([this, script = std::move(script)] {
        // An exception that left the thread's function would end the whole test program.
        try {
            script(*this);
        } catch (const TerminalFailure& failure) {
            ADD_FAILURE() << "scripted terminal: " << failure.what;
        }
        // Reached after a caught failure too, so server code waiting on this connection sees it
        // end.
        close();
    });
}

void ScriptedTerminal::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    rt::RDISCONNECT();
}

void ScriptedTerminal::send(std::uint32_t flags, const rt::Value& message)
{
    send_bytes(rt::frame::encode(flags, message));
}

void ScriptedTerminal::send_bytes(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes; the next one goes on from there.
        const int n = sk::send(m_peer, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            throw TerminalFailure{"send failed"};
        sent += static_cast<std::size_t>(n);
    }
}

void ScriptedTerminal::reply(const rt::Value& value)
{
    send(0, rt::array("return", value));
}

void ScriptedTerminal::event(const std::string& name, double tid, const rt::Value& argument,
                             bool with_argument)
{
    rt::Value message = with_argument ? rt::array("event:" + name, tid, argument)
                                      : rt::array("event:" + name, tid);
    // Bit 2 (value 4) marks element 2, the tid, as an object; an argument in element 3 gets no
    // bit.
    send(1u << 2, message);
}

std::string ScriptedTerminal::read_exactly(std::size_t count)
{
    std::string out(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        const int n = sk::recv(m_peer, out.data() + have, static_cast<int>(count - have), 0);
        if (n <= 0)
            throw TerminalFailure{n == 0 ? "the server closed the connection"
                                         : "nothing arrived in time (error " +
                                               std::to_string(sk::last_error()) + ")"};
        have += static_cast<std::size_t>(n);
    }
    return out;
}

TerminalFrame ScriptedTerminal::receive()
{
    const std::uint32_t length = rt::frame::read_le32(read_exactly(4));
    // The length leaves out its own four bytes. It is checked first because read_exactly allocates
    // the full count before reading.
    if (length < 4 || length > rt::frame::kMaxBodyLength)
        throw TerminalFailure{"bad frame length " + std::to_string(length)};
    const rt::frame::DecodedBody body = rt::frame::decode_body(read_exactly(length));
    if (!body.error.empty())
        throw TerminalFailure{"undecodable frame: " + body.error};
    return TerminalFrame{body.flags, body.message};
}

TerminalFrame ScriptedTerminal::receive_until(const std::string& name, std::vector<TerminalFrame>* skipped)
{
    for (;;) {
        TerminalFrame f = receive();
        if (f.name() == name)
            return f;
        // The awaited frame is returned and not added here; with a null list the others are
        // dropped.
        if (skipped)
            skipped->push_back(std::move(f));
    }
}

void ScriptedTerminal::close()
{
    if (m_peer != sk::kNoSocket) {
        sk::shutdown(m_peer, 2);
        sk::close(m_peer);
        // Makes a second call do nothing, as when the destructor follows a finished script.
        m_peer = sk::kNoSocket;
    }
}

}  // namespace test
