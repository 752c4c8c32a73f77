#pragma once
/// @file
/// FORMATSYSTEMTIME: a Win32 SYSTEMTIME record as text.
///
/// The conventions of all the utility functions (text is bytes, positions count from 1, nil
/// takes the default...) are in miscprg.h.

#include "rtserver/runtime/value.h"

namespace rt {

/// Formats a 16-byte Win32 SYSTEMTIME record (missing bytes read as 0) by `format`
/// (default `"%Y.%M.%D %H:%I:%S"`). Its directives, zero-padded in upper case (4 digits for
/// year and milliseconds, 2 for the others) and unpadded in lower case:
///
///     %Y year, %M month, %D day, %H hour, %I minute, %S second, %L milliseconds;
///     %W the weekday number and "dienis"; %% a "%".
///
/// Any other directive and a final lone "%" give nothing.
Value FORMATSYSTEMTIME(const Value& record, const Value& format = {});

}  // namespace rt
