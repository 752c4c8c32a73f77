#pragma once
// The error report of GETERRORDESC, built from a RuntimeError and the environment it
// happened in. Tests fix the environment; GETERRORDESC reads the real one.
//
// The report, CR LF after every line (labels in windows-1257):
//   time stamp "YYYY.MM.DD hh:mm:ss" (the date format of the process), empty line
//   "Klaida: " SubSystem "/" ERRDESCCODE(GenCode) "(" GenCode ")   " SubCode
//   "Failas: ", "Aprašymas: ", "Operacija: " lines when those texts are not empty,
//   "OS klaida: " when OsCode is not 0, "Argumentai:" and one line per argument when Args
//   is given, empty line
//   "Stekas: " and one line per active call, innermost first, empty line
//   "EXE failas:  ", "Versijos:", "  OS: ", the compiler line, "  ZELM32: " and the
//   registered library versions, empty line
//   "Kompiuteris: " and "Vartotojas: " when known, empty line
//   unless GenCode is 11: "Duomenų sritys:", "    Einamoji: 1  ", empty line (this system
//   has no data tables, so the data-area section is always these three lines).

#include <optional>
#include <string>
#include <vector>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/support/core0.h"

namespace rt::support {

struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct ReportEnvironment {
    LocalTime time;
    std::string executable;
    std::string os;        // one line: name, edition, version, service pack
    std::string compiler;  // "name: version, build date", without the leading blanks
    std::string library_stamp;
    std::vector<LibraryVersion> libraries;
    std::optional<std::string> computer;
    std::optional<std::string> user;
    std::vector<trace::CallInfo> calls;  // innermost first
};

// The environment now: the local time, the platform's facts, GOZELM's stamp and versions,
// and the active calls without the error handling's own (the innermost run of
// ZELM32ERRORHANDLER and GETERRORDESC frames).
ReportEnvironment current_report_environment();

// The compiler and language runtime the program was built with: "GCC/libstdc++: 12.2.0,
// 2023.07.07" (the date is the library's release date, in the process date format).
std::string compiler_line();

// The error's report in the environment now (current_report_environment). Plain text in
// windows-1257, CR LF line ends, ending with an empty line.
std::string GETERRORDESC(const RuntimeError& error);

// The report of an error in the given environment.
std::string describe_error(const RuntimeError& error, const ReportEnvironment& environment);

// One line of the "Stekas: " section, without its line end.
std::string call_line(const trace::CallInfo& call);

}  // namespace rt::support
