#pragma once
/// @file
/// The support library's start-up hook, its library object and its fallback handlers.
///
/// Start-up of a program built on the library (run_server): the minimal handler is
/// installed and the break handler held for protected regions; then CLIPINIT runs before
/// every other start-up procedure: it creates GOZELM, initialises the native layer, fixes
/// the three process settings (settings.h) and installs ZELM32ERRORHANDLER (error_handler.h).
///
/// NOTE: the fallbacks are named ERRORBLOCK, BREAKBLOCK and MINIMALERRORHANDLER here, without
/// their traditional leading "__": C++ reserves such names for the implementation.

#include <memory>
#include <string>
#include <vector>

#include "rtserver/platform/native_layer.h"
#include "rtserver/runtime/program.h"
#include "rtserver/runtime/runtime_error.h"

/// The runtime-support library: start-up, error handling, error reports and their helpers.
namespace rt::support {

/// A library version as error reports list it ("  name: version").
struct LibraryVersion {
    std::string name;     ///< The library's name.
    std::string version;  ///< Its version text.
    /// Equal when name and version are.
    friend bool operator==(const LibraryVersion&, const LibraryVersion&) = default;
};

/// The library object; one per process (GOZELM).
class ZELMCLASS {
public:
    /// The address that mailed error reports come from; it starts as the error-report
    /// mailbox setting (settings.h).
    std::string ErrorSender;
    /// Library versions that error reports list, in the order of their first registration.
    std::vector<LibraryVersion> aLibraryVersion;

    /// No library versions yet; ErrorSender from the settings.
    ZELMCLASS();

    /// The library's build stamp, "Nov 29 2006, 19:27:49".
    std::string GetVersion() const;
    /// Registers a version, or updates the one registered under exactly this name in place;
    /// returns this object, so that calls chain.
    ZELMCLASS& SetLibraryVersion(const std::string& name, const std::string& version);
};

/// The library object, created by CLIPINIT; null before it.
extern std::shared_ptr<ZELMCLASS> GOZELM;

/// The native state that ZELM32INIT holds until the process ends.
struct NativeState {
    platform::native_layer::Handle instance = 0;  ///< The program's module instance handle.
    platform::native_layer::Handle heap = 0;      ///< The private heap; 0 when none.
};
/// The native state; all zero before ZELM32INIT.
const NativeState& native_state();

/// The initial size in bytes of the private heap that ZELM32INIT creates.
inline constexpr std::size_t kPrivateHeapInitialSize = 65536;

/// The start-up hook: runs once, before every other start-up procedure.
void CLIPINIT(CommandLine arguments);

/// Native initialisation: installs the crash filter, prepares the 32 window-procedure entry
/// points, creates the private heap (once) and holds the module instance handle.
void ZELM32INIT();

/// The handler in force before CLIPINIT installs the real one: MINIMALERRORHANDLER.
ErrorHandler ERRORBLOCK();

/// The handler of protected regions: throws the error to the region's recovery branch.
ErrorHandler BREAKBLOCK();

/// Writes the minimal report to the standard output and requests the end of the program
/// (its exit code unchanged): raise_error then ends it through the exit procedures.
Value MINIMALERRORHANDLER(RuntimeError& error);

/// The minimal report: "Error!", then "Operation: ", "Description: ", "Source: ",
/// "Procedure: " and "Line: " lines, CR LF each.
std::string minimal_report(const RuntimeError& error);

}  // namespace rt::support
