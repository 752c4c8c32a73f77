#pragma once
// Operations on the files that FOPENEX (file_utils.h) opens, for the support library's own
// writers (the error log, FILELOG). A handle is the number FOPENEX returned; -1, nil and
// any other value that is not a handle make every operation fail at once (false), without
// touching last_error().
//
// Typical use, appending to a log that others may read but not write meanwhile:
//
//     const Value log = FOPENEX("klaidos.log", "O", "rw,r");
//     if (files::is_open(log)) {
//         files::seek_end(log);
//         files::write(log, text);
//         files::close(log);
//     }

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtserver/platform/win32_codes.h"
#include "rtserver/runtime/value.h"

namespace rt::files {

// Whether the value is a handle that FOPENEX gave (not -1).
bool is_open(const Value& handle);

// Moves to the end of the file; false on failure.
[[nodiscard]] bool seek_end(const Value& handle);

// Writes all the bytes at the current position; false unless all were written.
[[nodiscard]] bool write(const Value& handle, std::string_view bytes);

// Closes the file; false on failure. The handle must not be used afterwards.
bool close(const Value& handle);

// The file system's attributes of the path (Windows numbering), or nothing when it cannot
// be examined (missing, no access).
std::optional<std::uint32_t> file_attributes(const std::string& path);

// The Windows error code (win32::kError..., platform/win32_codes.h) of this thread's last
// failed file operation: FOPENEX, the functions above, DIREXIST/FILEEXIST. Read it right
// after the failed call: on Windows it is GetLastError(), which other system calls change
// too. On POSIX the error is translated (2 missing, 5 no access, 32 sharing violation, 80
// exists).
int last_error();

}  // namespace rt::files
