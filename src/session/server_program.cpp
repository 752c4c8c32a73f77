/*
 * Builds the server's program definition and runs it, either as the process's own program or
 * inside a host process. Both entry points hand the same kind of definition to run_program. The
 * in-process one wraps the run in an InProcessRun, which gathers error reports and restores the
 * handlers and the window, and it turns gathered reports into a ServerFailure.
 */
#include "rtserver/session/server_program.h"

#include <string>

#include "rtserver/support/core0.h"
#include "rtserver/support/error_handler.h"
#include "support/error_window.h"
#include "support/settings.h"
#include "transport/connection.h"

namespace rt {

namespace {

ProgramDefinition server_program(FrameSetup setup, std::vector<ExitProcedure> exit)
{
    // Address and timeout are applied while the definition is being built, so they are in place
    // before run_program starts.
    set_listen_address(support::listen_address());
    set_peer_timeout_seconds(support::terminal_timeout_seconds());
    ProgramDefinition program;
    program.initial_handler = support::ERRORBLOCK();
    program.break_handler = support::BREAKBLOCK();
    program.startup = {support::CLIPINIT, RTSINIT};
    // The closure owns the setup, because the entry is called after this function has returned.
    program.entry = [setup = std::move(setup)](CommandLine arguments) {
        return MAIN(arguments, setup);
    };
    program.exit = {RTSEXIT};
    // The caller's exit procedures are listed after RTSEXIT, in the order given.
    program.exit.insert(program.exit.end(), exit.begin(), exit.end());
    return program;
}

// While an in-process server runs: the error window hands its reports to the run instead
// of showing them, and the handlers and window are put back afterwards.
class InProcessRun {
public:
    InProcessRun()
        : m_handler(error_handler()),
          m_break_handler(break_handler()),
          m_window(support::set_error_window([this](const std::string& report) {
              // Reports are joined by line breaks: "a" and then "b" give "a\r\nb".
              m_reports += m_reports.empty() ? report : "\r\n" + report;
          }))
    {
        reset_program_state();
        support::reset_error_handling();
    }
    ~InProcessRun()
    {
        // The window installed for the run captures this object, so it must be replaced before
        // m_reports is destroyed.
        support::set_error_window(std::move(m_window));
        set_error_handler(std::move(m_handler));
        set_break_handler(std::move(m_break_handler));
        reset_program_state();
    }
    InProcessRun(const InProcessRun&) = delete;
    InProcessRun& operator=(const InProcessRun&) = delete;

    const std::string& reports() const { return m_reports; }

private:
    ErrorHandler m_handler;
    ErrorHandler m_break_handler;
    support::ErrorWindow m_window;
    std::string m_reports;
};

}  // namespace

int run_server(int argc, char** argv, FrameSetup setup, std::vector<ExitProcedure> exit)
{
    return run_program(server_program(std::move(setup), std::move(exit)), argc, argv);
}

int run_server_in_process(int port, FrameSetup setup, std::vector<ExitProcedure> exit)
{
    InProcessRun run;
    std::string program_name = "rtserver";
    std::string port_text = std::to_string(port);
    // The strings above provide writable storage that outlives the run. Port 8080 gives
    // "rtserver", "8080" and the closing null, which the count of 2 leaves out.
    char* argv[] = {program_name.data(), port_text.data(), nullptr};
    const int code = run_program(server_program(std::move(setup), std::move(exit)), 2, argv);
    // Any report makes the run a failure, even with exit code 0; unwinding then restores the
    // host's handlers.
    if (!run.reports().empty())
        throw ServerFailure(run.reports(), code);
    return code;
}

}  // namespace rt
