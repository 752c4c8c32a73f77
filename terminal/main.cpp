// rtterminal [host:port] [--trace] [--screenshots DIR]
//
// The terminal for a remote-terminal server: connects (127.0.0.1:9215 by default), shows
// what the server builds and reports what the user does. Exit code 0 once the application
// ended, 1 when the connection failed or was lost, 2 when the screenshot tour failed.

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "demo_tour.h"
#include "qt_display.h"
#include "rtserver/wire.h"
#include "terminal_connection.h"

namespace {

constexpr int kExitEnded = 0;
constexpr int kExitLost = 1;
constexpr int kExitTourFailed = 2;
constexpr int kExitUsage = 64;
// A server started just before the terminal may not listen yet.
constexpr int kConnectRetryMs = 3000;

struct Options {
    QString host = "127.0.0.1";
    quint16 port = rt::kDefaultPort;
    bool trace = false;
    QString screenshots;  // the tour's picture directory; empty: a person drives
};

void usage()
{
    std::fprintf(stderr, "usage: rtterminal [host:port] [--trace] [--screenshots DIR]\n");
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--screenshots" && i + 1 < argc) {
            options.screenshots = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith("-")) {
            return false;
        } else {
            const int colon = arg.lastIndexOf(':');
            bool ok = colon > 0;
            const uint port = ok ? arg.mid(colon + 1).toUInt(&ok) : 0;
            if (!ok || port == 0 || port > 65535)
                return false;
            options.host = arg.left(colon);
            options.port = static_cast<quint16>(port);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return kExitUsage;
    }
    const bool touring = !options.screenshots.isEmpty();
    // The tour runs without a display unless a platform was chosen.
    if (touring && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName("rtterminal");
    // The frame's close is the server's decision: the terminal ends with the session.
    QApplication::setQuitOnLastWindowClosed(false);

    terminal::QtDisplay display;
    terminal::TerminalConnection connection(display, options.trace);
    const QString where = options.host + ":" + QString::number(options.port);

    QObject::connect(&connection, &terminal::TerminalConnection::ended, &app, [] {
        QApplication::exit(kExitEnded);
    });
    QObject::connect(&connection, &terminal::TerminalConnection::lost, &app, [&](const QString& reason) {
        const QString text = "Connection to " + where + " lost: " + reason;
        std::fprintf(stderr, "rtterminal: %s\n", text.toLocal8Bit().constData());
        if (!touring)
            QMessageBox::critical(nullptr, "Remote terminal", text);
        QApplication::exit(kExitLost);
    });

    if (touring) {
        QTimer::singleShot(0, &app, [&] {
            const QString failure = terminal::run_demo_tour(display, connection, options.screenshots);
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "rtterminal: tour failed: %s\n", failure.toLocal8Bit().constData());
                QApplication::exit(kExitTourFailed);
                return;
            }
            std::fprintf(stderr, "rtterminal: pictures written to %s\n",
                         options.screenshots.toLocal8Bit().constData());
        });
    }
    connection.open(options.host, options.port, kConnectRetryMs);
    return QApplication::exec();
}
