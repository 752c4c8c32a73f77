#pragma once
// The mail that carries an error report: four header lines and the report as its body,
// sent as it is (windows-1257 bytes, eight bits, no transfer encoding), ended for SMTP's
// DATA command. CR LF ends every line:
//
//     From: Klaidos <sender>
//     To: Klaidos <recipient>
//     Subject: KLAIDOS
//     Content-Type: text/plain; charset=windows-1257
//     (empty line)
//     the report, dot-stuffed (it ends with an empty line)
//     (empty line)
//     .

#include <string>
#include <string_view>

namespace rt::support {

// The text with every line end made CR LF (a lone CR or LF becomes one) and a second full
// stop before every line that begins with one, so that no line of it reads as SMTP's end
// of data.
std::string dot_stuffed(std::string_view text);

// The whole data of the mail, the final "." line included.
std::string error_mail_message(std::string_view sender, std::string_view recipient,
                               std::string_view report);

}  // namespace rt::support
