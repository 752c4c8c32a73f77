/*
 * Carries bytes between the socket and the protocol and settles how the connection ended.
 * read_available() feeds what came and queues process_frames(); a disconnect or a final error goes
 * to connection_closed(), which drains the rest first. Both paths end in finish(), where m_over
 * lets the outcome be signalled just once.
 */
#include "terminal_connection.h"

#include <cstdio>

#include <QTimer>

namespace terminal {

TerminalConnection::TerminalConnection(QtDisplay& display, bool trace, QObject* parent)
    : QObject(parent),
      m_protocol(display, [this](std::string_view frame) {
          m_socket.write(frame.data(), static_cast<qint64>(frame.size()));
      })
{
    display.attach(&m_protocol);
    if (trace)
        m_protocol.set_tracer([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    // Small frames go out without waiting to be batched; set once connected, when the socket has a
    // descriptor to set it on.
    connect(&m_socket, &QTcpSocket::connected, this,
            [this] { m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    connect(&m_socket, &QTcpSocket::readyRead, this, &TerminalConnection::read_available);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { connection_closed({}); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The server's orderly close after the main loop comes as RemoteHostClosedError too.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        constexpr int kRetryDelayMs = 50;
        if (error == QAbstractSocket::ConnectionRefusedError && !m_retry_until.hasExpired()) {
            QTimer::singleShot(kRetryDelayMs, this, [this] { m_socket.connectToHost(m_host, m_port); });
            return;
        }
        connection_closed(m_socket.errorString());
    });
}

TerminalConnection::~TerminalConnection()
{
    // NOTE: the socket outlives the protocol (members end in reverse order) and signals
    // "disconnected" as it closes: nothing may reach the protocol then.
    QObject::disconnect(&m_socket, nullptr, this, nullptr);
}

void TerminalConnection::open(const QString& host, quint16 port, int retry_ms)
{
    m_host = host;
    m_port = port;
    // 0 has expired at once, so the first refusal is final; 200 allows retries 50 ms apart, about
    // four.
    m_retry_until = QDeadlineTimer(retry_ms);
    m_socket.connectToHost(host, port);
}

void TerminalConnection::read_available()
{
    const QByteArray bytes = m_socket.readAll();
    m_protocol.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // One queued call serves all the bytes fed before it runs.
    if (m_process_queued)
        return;
    m_process_queued = true;
    QMetaObject::invokeMethod(this, &TerminalConnection::process_frames, Qt::QueuedConnection);
}

void TerminalConnection::process_frames()
{
    // Cleared before process(), so that bytes read while it runs queue another call.
    m_process_queued = false;
    m_protocol.process();
    finish();
}

void TerminalConnection::connection_closed(const QString& reason)
{
    // An error can be followed by a disconnect, so this may be entered twice.
    if (m_over)
        return;
    // Frames that came before the close are carried out first.
    read_available();
    m_process_queued = false;
    m_protocol.process();
    m_protocol.connection_closed(reason.toStdString());
    finish();
}

void TerminalConnection::finish()
{
    using State = rt::client::TerminalProtocol::State;
    if (m_over || m_protocol.state() == State::Running)
        return;
    // Set before abort(), whose own disconnected signal would otherwise lead back through
    // connection_closed() to here.
    m_over = true;
    m_socket.abort();
    if (m_protocol.state() == State::Ended)
        emit ended();
    else
        emit lost(QString::fromStdString(m_protocol.lost_reason()));
}

}  // namespace terminal
