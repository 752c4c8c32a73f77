#pragma once
/// @file
/// FGET and FPUT: field access without a table layer.
///
/// The conventions of all the utility functions (text is bytes, positions count from 1, nil
/// takes the default...) are in miscprg.h.

#include "rtserver/runtime/value.h"

namespace rt {

/// Reads a field of the current table. This library has no table layer: it raises a runtime
/// error (GenCode 35 EG_NOTABLE, SubSystem "ZELM", Operation "FGET", Description "No table
/// in use", the arguments as Args) and returns nil if the handler returns.
Value FGET(const Value& field_name);
/// Writes a field of the current table. As FGET, it raises EG_NOTABLE (Operation "FPUT")
/// and returns nil if the handler returns.
Value FPUT(const Value& field_name, const Value& value);

}  // namespace rt
