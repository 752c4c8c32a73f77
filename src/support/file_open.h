#pragma once
// Opening a file as a checked operation: FOPENEX, with a failure raised as a runtime error
// instead of returned, for code that has no use for a quiet -1 of its own.
//
// The error: SubSystem "BASE", GenCode EG_CREATE (20) for the modes that create a new file
// ("c", "C") and EG_OPEN (21) for the others, OsCode the system's error code (32 for a
// sharing violation), FileName the name, Operation "FOPEN", the arguments as Args,
// CanDefault and CanRetry. The decision: true opens again, false gives -1 (so a file
// held by another process fails quietly under ZELM32ERRORHANDLER, which also sets NETERR),
// anything else ends the program. A mode that is no opening mode is an argument error
// (EG_ARG), final.

#include <source_location>

#include "rtserver/runtime/value.h"

namespace rt::support {

// The file handle (see FOPENEX in file_utils.h and support/files.h), or -1 when the handler
// decided that the open fails quietly.
Value open_file(const Value& name, const Value& mode, const Value& access = {},
                std::source_location where = std::source_location::current());

}  // namespace rt::support
