#pragma once
/// @file
/// File functions: FOPENEX, FILELOG, DIREXIST, FILEEXIST. The handles that FOPENEX gives are
/// used with the operations of support/files.h.
///
/// The conventions of all the utility functions (text is bytes, positions count from 1, nil
/// takes the default...) are in miscprg.h.

#include "rtserver/runtime/value.h"

namespace rt {

/// Opens or creates a file with explicit Windows modes; the handle as a number, or -1.
/// mode: first character "c" create new, "C" create always, "o" open existing, "O" open
/// always, "t" truncate existing; anything else gives -1 without touching the file system.
/// access: `<access>,<sharing>`, each with "r" and/or "w" (default: "rw" for c/C/t, "r" for
/// o/O; no sharing). attributes: "r" read-only, "h" hidden, "s" system, "a" archive.
/// On failure files::last_error() gives the Windows error code (32 sharing violation).
Value FOPENEX(const Value& name, const Value& mode, const Value& access = {},
              const Value& attributes = {});
/// Appends the text and CR LF (no line end when `no_newline` is given and not empty: true,
/// a non-zero number, a non-blank text) to the file, opened with FOPENEX(file, "O", "rw,r")
/// and closed again. True once written; false when the file cannot be opened (write errors
/// are not detected).
Value FILELOG(const Value& file, const Value& text, const Value& no_newline = {});
/// Whether the path names a directory; one trailing `\` is ignored. False for nil and "".
Value DIREXIST(const Value& path);
/// Whether the path names something that is neither a directory nor a device.
Value FILEEXIST(const Value& path);

}  // namespace rt
