#pragma once
// Mails an error report over SMTP; the empty text on success, else a short failure text.
#include <string>
namespace rt::support { std::string ERRORSEND(const std::string& report); }
