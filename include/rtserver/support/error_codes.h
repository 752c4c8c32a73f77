#pragma once
/// @file
/// The texts of error codes in error reports.

#include <string>

namespace rt::support {

/// "EG_" and the name of a generic code 1..41 (rt::gen, runtime_error.h), or "" for codes
/// without a name.
std::string ERRDESCCODE(double code);

/// The message of an operating-system error code 1..88, or "".
std::string ERRDESCOSCODE(double code);

}  // namespace rt::support
