#include "support/error_mail_message.h"

namespace rt::support {

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

std::string dot_stuffed(std::string_view text)
{
    // SMTP ends lines with CR LF only: a lone CR or LF from a text inside the report is made
    // a whole line end, so that no server can read a line end (or the message's end) that
    // this side did not write.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.append(kCrLf);
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            line_start = true;
            continue;
        }
        if (line_start && c == '.')
            out += '.';
        out += c;
        line_start = false;
    }
    return out;
}

std::string error_mail_message(std::string_view sender, std::string_view recipient,
                               std::string_view report)
{
    std::string message;
    message.append("From: Klaidos <").append(sender).append(">").append(kCrLf);
    message.append("To: Klaidos <").append(recipient).append(">").append(kCrLf);
    message.append("Subject: KLAIDOS").append(kCrLf);
    message.append("Content-Type: text/plain; charset=windows-1257").append(kCrLf);
    message.append(kCrLf);
    message.append(dot_stuffed(report));
    message.append(kCrLf);
    message.append(".").append(kCrLf);
    return message;
}

}  // namespace rt::support
