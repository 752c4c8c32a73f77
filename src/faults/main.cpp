// rtfaults: the demo application with menu commands that fail on purpose, for the
// end-to-end tests of the error road. It takes the demo's port argument and builds the
// demo's frame; its frame callback knows these command strings besides the demo's:
//   "fail-arg"        raises an argument error of the library (RUNERROR, sub-code 1,
//                     operation "fail-arg", description "Argument error"): final;
//   "fail-exception"  lets std::runtime_error("boom") escape the callback: final;
//   "fail-zero"       divides 1 by 0 through the value layer and shows the quotient in the
//                     frame's message box "Result: 0" (caption "Message", style 64); the
//                     session goes on;
//   "crash-null"      reads through a null pointer: a processor fault (the crash report);
//   "crash-stack"     recurses without end until the stack overflows: a processor fault.
// Its own exit procedure, which runs after the socket clean-up on every orderly end,
// appends the line "exit procedure ran" to "exit.marker" in the working directory.

#include <stdexcept>
#include <string>

#include "demo/demo_app.h"
#include "rtserver/objects/rtsobjec.h"
#include "rtserver/runtime/call_trace.h"
#include "runtime/value_ops.h"
#include "rtserver/session/server_program.h"
#include "rtserver/support/errorsys.h"
#include "rtserver/support/miscprg.h"

namespace {

constexpr const char* kExitMarker = "exit.marker";

// NOTE: volatile, so that the compiler keeps the read and the recursion as written; and
// in a sanitizer build the read must fault, not be reported as undefined behaviour first.
__attribute__((no_sanitize("undefined", "address"))) int read_through_null()
{
    volatile int* volatile nothing = nullptr;
    return *nothing;
}

int recurse_without_end(int depth)
{
    if (depth < 0)  // never: the stack ends first
        return 0;
    volatile char frame[256];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return recurse_without_end(depth + 1) + frame[(depth + 1) % sizeof frame];
}

rt::Value FAULTS_PROC(rt::RObject& frame, const std::string& event, const rt::Value& argument)
{
    const rt::Value self = frame.self();
    RT_ROUTINE_ARGS("FAULTS_PROC", self, event, argument);
    const std::string command = event == rt::kCommandEvent && argument.is_string() ? argument.string() : "";
    if (command == "fail-arg") {
        rt::support::RUNERROR(1, "fail-arg", "Argument error");
        return {};
    }
    if (command == "fail-exception") {
        RT_LINE();
        throw std::runtime_error("boom");
    }
    if (command == "fail-zero") {
        const rt::Value result = rt::divide(1, 0);
        RT_LOCALS(result);
        RT_LINE();
        frame.as<rt::RFrameWindow>().MessageBox("Result: " + rt::TSTR(result).string(), "Message",
                                                rt::kMbIconInformation);
        return {};
    }
    if (command == "crash-null") {
        RT_LINE();
        return read_through_null();
    }
    if (command == "crash-stack") {
        RT_LINE();
        return recurse_without_end(0);
    }
    return demo::FRAME_PROC(frame, event, argument);
}

void LEAVE_EXIT_MARKER()
{
    RT_ROUTINE("LEAVE_EXIT_MARKER$");
    rt::FILELOG(kExitMarker, "exit procedure ran");
}

}  // namespace

int main(int argc, char** argv)
{
    return rt::run_server(argc, argv, [] { demo::setup_frame(FAULTS_PROC); }, {LEAVE_EXIT_MARKER});
}
