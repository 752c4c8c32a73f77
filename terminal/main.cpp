// rtterminal [host:port] [--tls --ca FILE [--cert FILE [--key FILE]]] [--trace]
//            [--screenshots DIR]
//
// The terminal for a remote-terminal server: connects (127.0.0.1:9215 by default), shows
// what the server builds and reports what the user does. Exit code 0 once the application
// ended, 1 when the connection failed or was lost, 2 when the screenshot tour failed, 64
// for a command line it does not take; --help prints the usage and exits 0.
//
// --tls          connects with TLS (to a TLS front such as stunnel or HAProxy); the
//                server's certificate must come from the CA of --ca and carry the host
//                name given (or its address); nothing is sent before the handshake is done
// --ca FILE      the CA (PEM) the server's certificate is checked against, the only one
//                trusted; needed with --tls
// --cert FILE    the terminal's certificate (PEM), for a front that asks for one
// --key FILE     its private key (PEM, unencrypted); without it, the key is in --cert's file
// --trace        every frame both ways to standard error
// --screenshots DIR  the tour of the server's demo application (rtserver), with its
//                pictures written to DIR (offscreen); another application fails it with
//                exit code 2 and what the tour found missing

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "demo_tour.h"
#include "qt_display.h"
#include "rtserver/wire.h"
#include "terminal_connection.h"
#include "terminal_tls.h"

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
    bool tls = false;
    terminal::TlsFiles tls_files;
};

void usage(std::FILE* to = stderr)
{
    std::fprintf(to, "usage: rtterminal [host:port] [--tls --ca FILE [--cert FILE [--key FILE]]] "
                         "[--trace] [--screenshots DIR]\n"
                         "  --screenshots DIR  takes the tour of the demo application (rtserver's "
                         "demo only; another application fails it, exit code 2) and writes its "
                         "pictures to DIR\n");
}

// A file option's value; false when it has none.
bool take_file(int argc, char** argv, int& i, QString& file)
{
    if (i + 1 >= argc)
        return false;
    file = QString::fromLocal8Bit(argv[++i]);
    return !file.isEmpty();
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--screenshots" && i + 1 < argc) {
            options.screenshots = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--tls") {
            options.tls = true;
        } else if (arg == "--ca") {
            if (!take_file(argc, argv, i, options.tls_files.ca_file))
                return false;
        } else if (arg == "--cert") {
            if (!take_file(argc, argv, i, options.tls_files.certificate_file))
                return false;
        } else if (arg == "--key") {
            if (!take_file(argc, argv, i, options.tls_files.key_file))
                return false;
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
    // The files belong to TLS, and TLS checks the server against a CA given.
    const terminal::TlsFiles& files = options.tls_files;
    const bool any_file = !files.ca_file.isEmpty() || !files.certificate_file.isEmpty() ||
                          !files.key_file.isEmpty();
    if (options.tls != any_file || (options.tls && files.ca_file.isEmpty()))
        return false;
    return files.key_file.isEmpty() || !files.certificate_file.isEmpty();
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
    }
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
    // One line on standard error, and the box when a person drives.
    const auto report = [&](const QString& text) {
        std::fprintf(stderr, "rtterminal: %s\n", text.toLocal8Bit().constData());
        if (!touring)
            QMessageBox::critical(nullptr, "Remote terminal", text);
    };
    QObject::connect(&connection, &terminal::TerminalConnection::lost, &app, [&](const QString& reason) {
        report("Connection to " + where + " lost: " + reason);
        QApplication::exit(kExitLost);
    });
    if (options.tls) {
        const terminal::TlsSetup setup = terminal::make_tls_setup(options.tls_files);
        if (!setup.failure.isEmpty()) {
            report(setup.failure);
            return kExitLost;
        }
        connection.use_tls(setup.configuration);
    }

    if (touring) {
        QTimer::singleShot(0, &app, [&] {
            const QString failure = terminal::run_demo_tour(display, connection, options.screenshots);
            // A lost connection has been reported, and ends the terminal with its own code.
            if (connection.protocol().state() == rt::client::TerminalProtocol::State::Lost)
                return;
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
