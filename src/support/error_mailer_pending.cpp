/*
 * Answers every report with a fixed failure text and sends nothing.
 */
#include "support/error_mailer.h"
std::string rt::support::ERRORSEND(const std::string&) { return "not sent: the mailer is not built in"; }
