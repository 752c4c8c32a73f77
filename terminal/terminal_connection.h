#pragma once
// The connection to the server on a QTcpSocket: bytes read are fed to the protocol, and
// frames are carried out from a queued call, never inside the socket's own signal, so
// that bytes arriving while a window is busy are not left unread.

#include <QObject>
#include <QTcpSocket>

#include "client/terminal_protocol.h"
#include "qt_display.h"

namespace terminal {

class TerminalConnection : public QObject {
    Q_OBJECT
public:
    // `trace`: every frame both ways to standard error.
    TerminalConnection(QtDisplay& display, bool trace, QObject* parent = nullptr);
    ~TerminalConnection() override;

    void open(const QString& host, quint16 port);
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
    rt::client::TerminalProtocol m_protocol;
    bool m_process_queued = false;
    bool m_over = false;
};

}  // namespace terminal
