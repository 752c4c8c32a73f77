#include "support/error_mail_message.h"

namespace rt::support {

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

std::string dot_stuffed(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (line_start && text[i] == '.')
            out += '.';
        out += text[i];
        line_start = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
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
