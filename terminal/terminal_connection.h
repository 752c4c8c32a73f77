#pragma once
// The connection to the server on a QSslSocket, plain or with TLS: bytes read are fed to
// the protocol, and frames are carried out from a queued call, never inside the socket's
// own signal, so that bytes arriving while a window is busy are not left unread.

#include <optional>

#include <QDeadlineTimer>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>

#include "rtserver/client/terminal_protocol.h"
#include "qt_display.h"

namespace terminal {

class TerminalConnection : public QObject {
    Q_OBJECT
public:
    // `trace`: every frame both ways to standard error.
    TerminalConnection(QtDisplay& display, bool trace, QObject* parent = nullptr);
    ~TerminalConnection() override;

    // Connects; a refused connection is tried again until `retry_ms` have passed, so that
    // a terminal started together with its server finds it listening.
    void open(const QString& host, quint16 port, int retry_ms = 0);
    // From the next open() on, TLS with this configuration: the server's certificate is
    // checked against its CAs and the host name given to open(). Every failure of the
    // handshake or of the check is lost() with a reason that starts "TLS: ". Over TLS, a
    // front that closes the connection after the handshake before any byte came (its
    // server does not listen yet) is tried again like a refused connection.
    void use_tls(const QSslConfiguration& configuration) { m_tls = configuration; }
    rt::client::TerminalProtocol& protocol() { return m_protocol; }
    bool over() const { return m_over; }

signals:
    // The main loop was answered and the server closed the connection.
    void ended();
    // The connection could not be made, or was lost before the end.
    void lost(const QString& reason);

private:
    void connect_now();
    void retry_later();
    void socket_failed(QAbstractSocket::SocketError error);
    void socket_closed();
    void read_available();
    void process_frames();
    void connection_closed(const QString& reason);
    void finish();

    QSslSocket m_socket;
    QString m_host;
    quint16 m_port = 0;
    QDeadlineTimer m_retry_until;
    std::optional<QSslConfiguration> m_tls;
    QString m_certificate_failure;  // what the check of the server's certificate found
    bool m_encrypted = false;       // the handshake is done
    bool m_received = false;        // a byte of the session came
    bool m_retrying = false;
    rt::client::TerminalProtocol m_protocol;
    bool m_process_queued = false;
    bool m_over = false;
};

}  // namespace terminal
