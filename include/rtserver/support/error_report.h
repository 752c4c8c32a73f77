#pragma once
/// @file
/// The error report of GETERRORDESC, built from a RuntimeError and the environment it
/// happened in. Tests fix the environment; GETERRORDESC reads the real one.
///
/// The report, CR LF after every line (labels in windows-1257):
///
///     time stamp "YYYY.MM.DD hh:mm:ss" (the date format of the process), empty line
///     "Klaida: " SubSystem "/" ERRDESCCODE(GenCode) "(" GenCode ")   " SubCode
///     "Failas: ", "Aprašymas: ", "Operacija: " lines when those texts are not empty,
///     "OS klaida: " when OsCode is not 0, "Argumentai:" and one line per argument when Args
///     is given, empty line
///     "Stekas: " and one line per active call, innermost first, empty line
///     "EXE failas:  ", "Versijos:", "  OS: ", the compiler line, "  ZELM32: " and the
///     registered library versions, empty line
///     "Kompiuteris: " and "Vartotojas: " when known, empty line
///     unless GenCode is 11: "Duomenų sritys:", "    Einamoji: 1  ", empty line (this system
///     has no data tables, so the data-area section is always these three lines).

#include <optional>
#include <string>
#include <vector>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/support/core0.h"

namespace rt::support {

/// A local date and time, as the report's time stamp shows it.
struct LocalTime {
    int year = 0;    ///< The year (2026).
    int month = 0;   ///< The month, 1..12.
    int day = 0;     ///< The day of the month, 1..31.
    int hour = 0;    ///< The hour, 0..23.
    int minute = 0;  ///< The minute, 0..59.
    int second = 0;  ///< The second, 0..60.
};

/// Everything a report shows beside the error itself.
struct ReportEnvironment {
    LocalTime time;              ///< When the error happened.
    std::string executable;      ///< The program's file ("EXE failas:  ").
    std::string os;              ///< One line: name, edition, version, service pack.
    std::string compiler;        ///< "name: version, build date", without the leading blanks.
    std::string library_stamp;   ///< The library's build stamp ("  ZELM32: ").
    std::vector<LibraryVersion> libraries;  ///< The registered library versions.
    std::optional<std::string> computer;    ///< The computer's name; none when unknown.
    std::optional<std::string> user;        ///< The user's name; none when unknown.
    std::vector<trace::CallInfo> calls;     ///< Active calls, innermost first.
};

/// The environment now: the local time, the platform's facts, GOZELM's stamp and versions,
/// and the active calls without the error handling's own (the innermost run of
/// ZELM32ERRORHANDLER and GETERRORDESC frames).
ReportEnvironment current_report_environment();

/// The compiler and language runtime the program was built with: "GCC/libstdc++: 12.2.0,
/// 2023.07.07" (the date is the library's release date, in the process date format).
std::string compiler_line();

/// The error's report in the environment now (current_report_environment). Plain text in
/// windows-1257, CR LF line ends, ending with an empty line.
std::string GETERRORDESC(const RuntimeError& error);

/// The report of an error in the given environment.
std::string describe_error(const RuntimeError& error, const ReportEnvironment& environment);

/// One line of the "Stekas: " section, without its line end: four blanks, the routine's name
/// and its line in brackets, padded to 32 characters (one blank after a longer start), then
/// its arguments in brackets and ", " before each local value, all as CVT2STR gives them.
std::string call_line(const trace::CallInfo& call);

}  // namespace rt::support
