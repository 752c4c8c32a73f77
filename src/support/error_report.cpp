// GETERRORDESC: the error report.

#include "rtserver/support/error_report.h"

#include <cstdio>
#include <ctime>

#include "platform/system_info.h"
#include "rtserver/support/error_codes.h"
#include "support/libver.h"
#include "rtserver/support/number_text.h"
#include "support/settings.h"
#include "rtserver/support/text_utils.h"
#include "rtserver/support/value_text.h"

namespace rt::support {

namespace {

constexpr std::size_t kCallColumn = 32;

// Frames of the error handling itself, left out of the call stack.
constexpr const char* kHandlingFrames[] = {"ZELM32ERRORHANDLER", "GETERRORDESC"};

// Exact, case-sensitive comparison with the names in kHandlingFrames.
bool is_handling_frame(const std::string& name)
{
    for (const char* handling : kHandlingFrames)
        if (name == handling)
            return true;
    return false;
}

// Pads with a zero, so 7 gives "07"; a longer number is kept whole, and 16 bytes hold any 32-bit
// int.
std::string two_digits(int n)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

}  // namespace

// Each part depends on a macro of the build, so with another compiler or standard library the line
// keeps its fixed text and leaves the part out.
std::string compiler_line()
{
    std::string line = "GCC/libstdc++: ";
#ifdef __VERSION__
    line += __VERSION__;
#endif
    line += ", ";
#ifdef __GLIBCXX__
    constexpr long kRelease = __GLIBCXX__;  // yyyymmdd
    // Splits the eight digits by division: the first four are the year, the next two the month,
    // the last two the day.
    line += date_text(Date{static_cast<int>(kRelease / 10000), static_cast<int>(kRelease / 100 % 100),
                           static_cast<int>(kRelease % 100)});
#endif
    return line;
}

// Collects everything in the report that does not come from the error itself, so that
// describe_error works from its two arguments alone and gives the same text for the same input.
ReportEnvironment current_report_environment()
{
    ReportEnvironment env;
    const std::time_t now = std::time(nullptr);
    // std::tm counts years from 1900 and months from 0, hence the two additions. If the conversion
    // fails, env.time keeps its initial value.
    if (const std::tm* local = std::localtime(&now))
        env.time = {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                    local->tm_hour,        local->tm_min,     local->tm_sec};
    env.executable = platform::system_info::executable_path();
    env.os = platform::system_info::os_description();
    env.compiler = compiler_line();
    // Without GOZELM only the build stamp is known, and the list of libraries stays as it was
    // constructed.
    if (GOZELM) {
        env.library_stamp = GOZELM->GetVersion();
        env.libraries = GOZELM->aLibraryVersion;
    } else {
        env.library_stamp = library_build_stamp();
    }
    env.computer = platform::system_info::computer_name();
    env.user = platform::system_info::user_name();
    env.calls = trace::snapshot();
    std::size_t handling = 0;
    // Counts handling frames from the front and stops at the first other name, so a frame of the
    // same name further down stays in the report.
    while (handling < env.calls.size() && is_handling_frame(env.calls[handling].name))
        ++handling;
    env.calls.erase(env.calls.begin(), env.calls.begin() + static_cast<std::ptrdiff_t>(handling));
    return env;
}

// Pads the name and line number to column 32, so the argument lists line up: "    MAIN(12)" has 12
// characters and gets 20 blanks. A text of 32 or more gets a single blank. Locals follow the
// closing bracket.
std::string call_line(const trace::CallInfo& call)
{
    std::string line = "    " + call.name + "(" + number_text(call.line) + ")";
    if (line.size() < kCallColumn)
        line.append(kCallColumn - line.size(), ' ');
    else
        line += ' ';
    line += '(';
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        if (i > 0)
            line += ", ";
        line += CVT2STR(call.arguments[i]);
    }
    line += ')';
    for (const Value& local : call.locals)
        line += ", " + CVT2STR(local);
    return line;
}

// Builds the report line by line, each ended with CR LF through the local helper. Fields that are
// empty, zero or absent lose their whole line, label included.
std::string describe_error(const RuntimeError& error, const ReportEnvironment& env)
{
    std::string out;
    const auto line = [&out](const std::string& text) {
        out += text;
        out += kCrLf;
    };

    const LocalTime& t = env.time;
    line(date_text(Date{t.year, t.month, t.day}) + " " + two_digits(t.hour) + ":" +
         two_digits(t.minute) + ":" + two_digits(t.second));
    line("");

    line("Klaida: " + error.SubSystem + "/" + ERRDESCCODE(error.GenCode) + "(" +
         number_text(error.GenCode) + ")   " + number_text(error.SubCode));
    if (!error.FileName.empty())
        line("Failas: " + error.FileName);
    // The hex escape in the label ends at the y only because y is no hex digit; a letter from a to
    // f there would be read as part of it.
    if (!error.Description.empty())
        line("Apra\xF0ymas: " + error.Description);
    if (!error.Operation.empty())
        line("Operacija: " + error.Operation);
    if (error.OsCode != 0)
        line("OS klaida: " + number_text(error.OsCode));
    // Tests whether there is an argument list at all, so an empty one still prints its heading.
    // Numbering starts at 1, right-aligned to five characters.
    if (error.Args) {
        line("Argumentai:");
        for (std::size_t i = 0; i < error.Args->size(); ++i)
            line(right_aligned(number_text(static_cast<double>(i + 1)), 5) + ": " + CVT2STR((*error.Args)[i]));
    }
    line("");

    line("Stekas: ");
    for (const trace::CallInfo& call : env.calls)
        line(call_line(call));
    line("");

    line("EXE failas:  " + env.executable);
    line("Versijos:");
    line("  OS: " + env.os);
    line("  " + env.compiler);
    line("  ZELM32: " + env.library_stamp);
    for (const LibraryVersion& library : env.libraries)
        line("  " + library.name + ": " + library.version);
    line("");

    if (env.computer)
        line("Kompiuteris: " + *env.computer);
    if (env.user)
        line("Vartotojas: " + *env.user);
    line("");

    // This system has no data tables: every area is empty and area 1 is the current one.
    if (error.GenCode != gen::MEM) {
        line("Duomen\xF8 sritys:");
        line("    Einamoji: 1  ");
        line("");
    }
    return out;
}

std::string GETERRORDESC(const RuntimeError& error)
{
    // Puts this routine on the call trace under the name that kHandlingFrames lists, so the two
    // spellings have to stay the same.
    RT_ROUTINE("GETERRORDESC");
    return describe_error(error, current_report_environment());
}

}  // namespace rt::support
