// The entry: its reading of the port argument, and its session's end on every way out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "rtserver/runtime/program.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/session/session_loop.h"
#include "support/loopback.h"

namespace {

// Checks how the entry reads its port argument and that a final error during its set-up still
// closes the connection. The port is the number at the start of the text, after blanks and an
// optional sign, and 9215 when that gives nothing above zero. It is not rounded or limited: "0.5"
// stays 0.5 and "70000" stays 70000. The second test runs rt::MAIN in its own thread while a
// ClosingWatcher plays the terminal in another.
TEST(PortArgument, TheNumberAtTheStartOfTheTextOr9215)
{
    const struct {
        std::optional<std::string> argument;
        double port;
    } cases[] = {
        {std::nullopt, 9215}, {"0", 9215},      {"-5", 9215},        {"abc", 9215},
        {"", 9215},           {" 9300", 9300},  {"9300xyz", 9300},   {"+9300", 9300},
        {"0.5", 0.5},         {"70000", 70000}, {"\t\n 12.5.6", 12.5}, {"-0", 9215},
    };
    for (const auto& c : cases) {
        // An absent argument is passed as a null pointer, which is a different case from the empty
        // text.
        const std::string* argument = c.argument ? &*c.argument : nullptr;
        EXPECT_EQ(rt::port_from_argument(argument), c.port)
            << (c.argument ? "\"" + *c.argument + "\"" : "absent");
    }
}

}  // namespace

namespace {

// Plays a terminal that connects to the entry's port and reads until the server closes its
// side; whether it saw that close ends up in `closed`.
class ClosingWatcher {
public:
    explicit ClosingWatcher(int port)
        : m_thread([this, port] {
              rt::Value s(-1);
              // The watcher may start before the server listens, so it tries up to 500 times with
              // pauses of 10 ms, about five seconds in all. The initial -1 counts as failed and
              // lets the loop begin.
              for (int attempt = 0; attempt < 500 && loopback::failed(s); ++attempt) {
                  s = loopback::connect_loopback(port);
                  if (loopback::failed(s))
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              if (loopback::failed(s))
                  return;
              rt::Value piece;
              while (rt::RECV(s, &piece, 4096).number() > 0) {
              }
              closed = true;
              rt::CLOSESOCKET(s);
          })
    {
    }
    // Destroying a std::thread that is still joinable calls std::terminate. join() may be called
    // earlier as well, since it checks first.
    ~ClosingWatcher() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> closed = false;

private:
    // Declared after `closed`, so that the flag is initialised before the thread that sets it
    // starts.
    std::thread m_thread;
};

int free_port()
{
    // Binds a socket to learn a port number, then closes it so that the entry can bind the same
    // port.
    const loopback::Bound bound = loopback::bind_loopback();
    rt::CLOSESOCKET(bound.socket);
    return bound.port;
}

TEST(Entry, DisconnectsWhenAFinalErrorEndsTheProgramDuringTheFrameSetup)
{
    loopback::SocketLibrary library;
    loopback::Watchdog watchdog;
    rt::reset_program_state();
    auto previous = rt::set_error_handler([](rt::RuntimeError&) -> rt::Value {
        rt::set_exit_code(1);
        rt::request_end();
        return {};
    });
    const std::vector<std::string> arguments = {std::to_string(free_port())};
    ClosingWatcher terminal(std::stoi(arguments[0]));
    int code = -1;
    try {
        // The set-up callback raises the final error, so the main loop is never reached and the
        // disconnect has to happen while ProgramEnd unwinds MAIN.
        rt::MAIN(arguments, [] { rt::raise_final(rt::RuntimeError{}); });
    } catch (const rt::ProgramEnd& end) {
        code = end.exit_code;
    }
    // `closed` has its final value only once the watcher's thread has finished.
    terminal.join();
    rt::set_error_handler(std::move(previous));
    rt::reset_program_state();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(terminal.closed) << "the terminal saw the server close the connection";
    EXPECT_FALSE(rt::connected());
}

}  // namespace
