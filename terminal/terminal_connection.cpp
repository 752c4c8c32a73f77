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
    connect(&m_socket, &QSslSocket::connected, this,
            [this] { m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    connect(&m_socket, &QSslSocket::encrypted, this, [this] { m_encrypted = true; });
    connect(&m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Not ignored: the handshake fails next, and this says why.
        QStringList texts;
        for (const QSslError& error : errors) {
            texts << error.errorString();
            if (error.error() == QSslError::HostNameMismatch)
                texts.back() += " (it is not for \"" + m_host + "\")";
        }
        m_certificate_failure = "TLS: the server's certificate is not accepted: " + texts.join("; ");
    });
    connect(&m_socket, &QSslSocket::readyRead, this, &TerminalConnection::read_available);
    connect(&m_socket, &QSslSocket::disconnected, this, &TerminalConnection::socket_closed);
    connect(&m_socket, &QSslSocket::errorOccurred, this, &TerminalConnection::socket_failed);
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
    m_retry_until = QDeadlineTimer(retry_ms);
    connect_now();
}

void TerminalConnection::connect_now()
{
    // A front that closed with close_notify may still hold the socket open.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
    m_retrying = false;
    m_encrypted = false;
    m_received = false;
    m_certificate_failure.clear();
    if (!m_tls) {
        m_socket.connectToHost(m_host, m_port);
        return;
    }
    m_socket.setSslConfiguration(*m_tls);
    m_socket.connectToHostEncrypted(m_host, m_port);
}

void TerminalConnection::retry_later()
{
    constexpr int kRetryDelayMs = 50;
    m_retrying = true;
    QTimer::singleShot(kRetryDelayMs, this, &TerminalConnection::connect_now);
}

void TerminalConnection::socket_failed(QAbstractSocket::SocketError error)
{
    if (m_retrying)
        return;
    // The server's orderly close after the main loop comes as RemoteHostClosedError too,
    // before "disconnected"; over TLS it is the server's close_notify, and the socket may
    // stay open until the front has had the terminal's.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (m_tls)
            socket_closed();
        return;
    }
    if (error == QAbstractSocket::ConnectionRefusedError && !m_retry_until.hasExpired()) {
        retry_later();
        return;
    }
    QString reason = m_socket.errorString();
    const bool tls_error = error == QAbstractSocket::SslHandshakeFailedError ||
                           error == QAbstractSocket::SslInternalError ||
                           error == QAbstractSocket::SslInvalidUserDataError;
    if (!m_certificate_failure.isEmpty()) {
        reason = m_certificate_failure;
    } else if (tls_error && reason.contains(" alert ")) {
        // OpenSSL's words after its codes: "error:0A00045C:SSL routines::tlsv13 alert ...".
        reason = "TLS: the server refused the connection: " + reason.mid(reason.lastIndexOf("::") + 2);
    } else if (tls_error) {
        reason = "TLS: " + reason;
    }
    connection_closed(reason);
}

void TerminalConnection::socket_closed()
{
    if (m_retrying || m_over)
        return;
    if (m_tls && !m_encrypted) {
        connection_closed("TLS: the server closed the connection during the handshake");
        return;
    }
    // A front whose server does not listen yet closes the connection after the handshake.
    if (m_tls && !m_received) {
        if (!m_retry_until.hasExpired()) {
            retry_later();
            return;
        }
        connection_closed("TLS: the front closed the connection after the handshake, before the "
                          "server sent anything (does the server behind it run?)");
        return;
    }
    connection_closed({});
}

void TerminalConnection::read_available()
{
    const QByteArray bytes = m_socket.readAll();
    m_received = m_received || !bytes.isEmpty();
    m_protocol.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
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
