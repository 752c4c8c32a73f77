#pragma once
// FGET and FPUT: field access without a table layer.
//
// The conventions of all the utility functions (text is bytes, positions count from 1, nil
// takes the default...) are in miscprg.h.

#include "rtserver/runtime/value.h"

namespace rt {

// Field access in the current table. This library has no table layer: both raise a runtime
// error (GenCode 35 EG_NOTABLE, SubSystem "ZELM", Operation "FGET"/"FPUT", Description
// "No table in use", the arguments as Args) and return nil if the handler returns.
Value FGET(const Value& field_name);
Value FPUT(const Value& field_name, const Value& value);

}  // namespace rt
