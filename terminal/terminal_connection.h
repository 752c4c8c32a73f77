#pragma once
// The connection to the server on a QTcpSocket: bytes read are fed to the protocol, and
// frames are carried out from a queued call, never inside the socket's own signal, so
// that bytes arriving while a window is busy are not left unread.

#include <QDeadlineTimer>
#include <QObject>
#include <QTcpSocket>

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
    rt::client::TerminalProtocol& protocol() { return m_protocol; }
    bool over() const { return m_over; }

signals:
    // The main loop was answered and the server closed the connection.
    void ended();
    // The connection could not be made, or was lost before the end.
    void lost(const QString& reason);

private:
    void read_available();
    void process_frames();
    void connection_closed(const QString& reason);
    void finish();

    QTcpSocket m_socket;
    QString m_host;
    quint16 m_port = 0;
    QDeadlineTimer m_retry_until;
    rt::client::TerminalProtocol m_protocol;
    bool m_process_queued = false;
    bool m_over = false;
};

}  // namespace terminal
