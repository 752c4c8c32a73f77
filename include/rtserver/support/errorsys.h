#pragma once
/// @file
/// The runtime error handling of the support library: the installed handler, the error log,
/// the library's argument errors and the error report with its lookups. Application code
/// includes this header; each part has its own:
/// - error_handler.h: ZELM32ERRORHANDLER, NETERR
/// - error_log.h: MSGERROR, the log names and the window limit
/// - argument_error.h: RUNERROR
/// - error_report.h: GETERRORDESC and the report's parts
/// - error_codes.h: ERRDESCCODE, ERRDESCOSCODE
/// - value_text.h: CVT2STR

#include "rtserver/support/argument_error.h"
#include "rtserver/support/error_codes.h"
#include "rtserver/support/error_handler.h"
#include "rtserver/support/error_log.h"
#include "rtserver/support/error_report.h"
#include "rtserver/support/value_text.h"
