#include "support/settings.h"

#include <charconv>
#include <cstdlib>

namespace rt::support {

namespace {
std::string setting(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(fallback);
}

void put_field(std::string& out, int value, int digits, bool blank)
{
    std::string text(static_cast<std::size_t>(digits), blank ? ' ' : '0');
    if (!blank) {
        for (int i = digits - 1; i >= 0 && value > 0; --i, value /= 10)
            text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    }
    out += text;
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}
}  // namespace

ProcessSettings& process_settings()
{
    static ProcessSettings settings;
    return settings;
}

std::string date_text(const Date& date, std::string_view format)
{
    const bool blank = date.empty();
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const std::string_view rest = format.substr(i);
        if (rest.starts_with("YYYY")) {
            put_field(out, date.year, 4, blank);
            i += 4;
        } else if (rest.starts_with("YY")) {
            put_field(out, date.year % 100, 2, blank);
            i += 2;
        } else if (rest.starts_with("MM")) {
            put_field(out, date.month, 2, blank);
            i += 2;
        } else if (rest.starts_with("DD")) {
            put_field(out, date.day, 2, blank);
            i += 2;
        } else {
            out += format[i++];
        }
    }
    return out;
}

std::string date_text(const Date& date)
{
    return date_text(date, process_settings().date_format);
}

bool texts_equal(std::string_view left, std::string_view right)
{
    if (process_settings().exact_comparison)
        return trim_blanks(left) == trim_blanks(right);
    return left.starts_with(right);
}

std::string smtp_server()
{
    return setting(kSmtpServerVariable, kDefaultSmtpServer);
}

std::string error_mailbox()
{
    return setting(kErrorMailboxVariable, kDefaultErrorMailbox);
}

int smtp_timeout_seconds()
{
    const std::string text = setting(kSmtpTimeoutVariable, "");
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
        seconds > kMaxSmtpTimeoutSeconds)
        return kDefaultSmtpTimeoutSeconds;
    return seconds;
}

std::string listen_address()
{
    return setting(kListenAddressVariable, "");
}

}  // namespace rt::support
