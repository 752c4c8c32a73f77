// terminal_hostile_bench [dialogs|menus|refused|rows] [count]: the Qt terminal (offscreen)
// against a server that sends one kind of frame over and over, then ends:
//   dialogs  makes a dialog and destroys it (40,000 times unless told): "Destroy" must cost
//            what goes, not what was ever made;
//   menus    sets the frame's menu (20,000 times): a new menu must free the old one;
//   refused  sends a command the terminal refuses (200,000 times): problems are bounded;
//   rows     adds a row with a button to a dialog that is shown (5,000 times): the dialog
//            grows once for each batch of frames, not once for each row.
// Prints the bytes of frames sent, the terminal's processor time and wall time from its
// connect to the end of the session, and the process's peak resident memory.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/resource.h>

#include <QApplication>

#include "automation.h"
#include "rtserver/client/server_under_test.h"
#include "qt_display.h"
#include "terminal_connection.h"
#include "transport/connection.h"
#include "rtserver/transport/frame.h"

namespace {

constexpr int kDefaultDialogs = 40000;
constexpr int kDefaultMenus = 20000;
constexpr int kDefaultRefused = 200000;
constexpr int kDefaultRows = 5000;
constexpr int kWaitMs = 600000;

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double peak_resident_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string mode = argc > 1 ? argv[1] : "dialogs";
    if (mode != "dialogs" && mode != "menus" && mode != "refused" && mode != "rows") {
        std::fprintf(stderr, "usage: terminal_hostile_bench [dialogs|menus|refused|rows] [count]\n");
        return 64;
    }
    const int count = argc > 2 ? std::atoi(argv[2])
                      : mode == "dialogs" ? kDefaultDialogs
                      : mode == "menus"   ? kDefaultMenus
                      : mode == "rows"    ? kDefaultRows
                                          : kDefaultRefused;

    std::size_t bytes = 0;
    auto server = rt::client::ServerUnderTest::run_in_process([mode, count, &bytes](int port) {
        rt::Connection connection;
        if (!connection.accept(rt::Value(port)))
            return 1;
        using rt::array;
        constexpr std::uint32_t kObject2 = 1u << 2;
        constexpr std::uint32_t kObject3 = 1u << 3;
        const auto send = [&](std::uint32_t flags, const rt::Value& message) {
            const std::string frame = rt::frame::encode(flags, message);
            bytes += frame.size();
            connection.send_frame(frame);
        };
        send(0, array("$RtcFrameWindow", 1, "Bench"));
        send(kObject2, array("Show", 1, true));
        // The rows' dialog (2) and its column (3), shown before anything is added to it.
        if (mode == "rows") {
            send(kObject3, array("$RtcDialog", 2, 1, "Rows"));
            send(0, array("$RtcVLayout", 3));
            send(kObject2 | kObject3, array("Add", 2, 3));
            send(kObject2, array("Show", 2, true));
        }
        for (int i = 0; i < count; ++i) {
            if (mode == "dialogs") {
                const double tid = 2 + i;
                send(kObject3, array("$RtcDialog", tid, 1, "Dialog"));
                send(kObject2, array("Destroy", tid));
            } else if (mode == "rows") {
                const double row = 4 + 2 * i;
                send(0, array("$RtcHLayout", row, false));
                send(kObject2 | kObject3, array("Add", 3, row));
                send(0, array("$RtcButton", row + 1, "Button"));
                send(kObject2 | kObject3, array("Add", row, row + 1));
            } else if (mode == "menus") {
                send(kObject2, array("SetMenu", 1,
                                     array(array("File", array(array("Open", "open"), array("Exit", "exit"))),
                                           array("Help", array(array("About", "about"))))));
            } else {
                send(kObject2, array("Blink", 1, i));
            }
        }
        send(kObject2, array("Destroy", 1));
        send(1, array("#RtcMain"));
        const auto reply = connection.receive_frame();
        return std::holds_alternative<rt::frame::FrameReader::Frame>(reply) ? 0 : 2;
    });

    terminal::QtDisplay display;
    terminal::TerminalConnection connection(display, false);
    bool ended = false;
    QObject::connect(&connection, &terminal::TerminalConnection::ended, [&] { ended = true; });
    QObject::connect(&connection, &terminal::TerminalConnection::lost, [&] { ended = true; });
    const double cpu_before = thread_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    connection.open("127.0.0.1", static_cast<quint16>(server->port()), 30000);
    if (!terminal::automation::wait_until([&] { return ended; }, kWaitMs)) {
        std::fprintf(stderr, "the session did not end\n");
        return 1;
    }
    const double cpu = thread_cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const int code = server->wait_for_exit();
    std::printf("%s x %d, %.1f MB of frames: terminal %.2f s processor, %.2f s wall, peak %.0f MB "
                "resident, %lld problem lines kept, server exit %d\n",
                mode.c_str(), count, static_cast<double>(bytes) / 1e6, cpu, wall, peak_resident_mb(),
                static_cast<long long>(display.problems().size()), code);
    return code;
}
