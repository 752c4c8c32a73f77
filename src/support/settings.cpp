/*
 * Supplies the user's settings from environment variables, and formats dates and compares texts by
 * the process-wide settings. The environment is read again on each call, so nothing is cached.
 * Where a setting has a check function, checked_setting() runs it and falls back to the default
 * with a note when it objects. The time-outs add a conversion to a number after that step.
 * process_settings() hands out one shared object, which date_text() and texts_equal() consult at
 * call time, so a change affects the next call.
 */
#include "support/settings.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "runtime/diagnostics.h"

namespace rt::support {

namespace {
std::string setting(const char* variable, const char* fallback)
{
    // getenv gives null for an unset variable; one that is set but empty is treated the same way.
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(fallback);
}

// The value as a note may show it: no control character of it reaches the diagnostics
// stream, and a long one is cut.
std::string shown(std::string_view value)
{
    // Counts bytes of the value, not of the output: an escaped byte takes four characters, so the
    // quoted part can reach 320.
    constexpr std::size_t kShownLength = 80;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size() && i < kShownLength; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the control-character
        // test and index kHex below its start.
        const auto c = static_cast<unsigned char>(value[i]);
        // Quote and backslash are escaped as well, so the closing quote and a real "\x" stay
        // unambiguous. A line feed comes out as \x0A.
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += value.size() > kShownLength ? "\"..." : "\"";
    return out;
}

// The variable's value when it is set and passes `check`; else the fallback, with a note
// when the value was set but refused. The note starts with `what`, so that each setting's
// notes are a kind of their own.
std::string checked_setting(const char* what, const char* variable, const char* fallback,
                            std::string (*check)(std::string_view))
{
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return fallback;
    // The check returns the reason for refusal; an empty text means accepted.
    const std::string problem = check(value);
    if (problem.empty())
        return value;
    rt::note("settings", std::string(what) + " " + variable + "=" + shown(value) +
                             " refused: " + problem + "; the default \"" + fallback +
                             "\" is used");
    return fallback;
}

// Appends exactly `digits` characters, filled from the right: 7 in two digits gives "07", and 2026
// in two gives "26" because higher digits are dropped. With `blank` set the value is ignored and
// spaces are written.
void put_field(std::string& out, int value, int digits, bool blank)
{
    std::string text(static_cast<std::size_t>(digits), blank ? ' ' : '0');
    if (!blank) {
        for (int i = digits - 1; i >= 0 && value > 0; --i, value /= 10)
            text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    }
    out += text;
}

// The result points into the caller's text and must not outlive it. Only spaces are removed, not
// tabs.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}
}  // namespace

ProcessSettings& process_settings()
{
    // Created on the first call, so code running during static initialisation can already use it.
    static ProcessSettings settings;
    return settings;
}

std::string date_text(const Date& date, std::string_view format)
{
    const bool blank = date.empty();
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const std::string_view rest = format.substr(i);
        // The longer field must be tested first: with "YY" ahead of it, "YYYY" would print 2026 as
        // "2626".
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
            // The loop header has no increment, so each branch advances `i` itself, here by the
            // one copied character.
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
    // The order of the operands matters: "abc" equals "ab", but "ab" does not equal "abc".
    // Trailing blanks count here, so "ab" does not equal "ab ".
    return left.starts_with(right);
}

std::string mailbox_problem(std::string_view address)
{
    // Bytes from 0x80 up are accepted. An empty address passes too, but checked_setting() replaces
    // an empty value before it calls this.
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return "a mailbox holds no control character";
        if (c == '<' || c == '>')
            return "a mailbox holds no angle bracket";
    }
    return {};
}

std::string smtp_server()
{
    return setting(kSmtpServerVariable, kDefaultSmtpServer);
}

std::string error_mailbox()
{
    return checked_setting("error mailbox", kErrorMailboxVariable, kDefaultErrorMailbox,
                           mailbox_problem);
}

namespace {
// Why the text is not a whole number of seconds from `lowest` to `highest`, or empty.
std::string seconds_problem(std::string_view text, int lowest, int highest)
{
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the first character that does not fit, so the end test is what refuses
    // "60s". It also skips no white space and takes no "+", and a number too large for int comes
    // back as an error.
    if (error != std::errc() || end != text.data() + text.size() || seconds < lowest ||
        seconds > highest)
        return "not a whole number of seconds from " + std::to_string(lowest) + " to " +
               std::to_string(highest);
    return {};
}

// A setting of whole seconds in [lowest, highest], else the default (with a note).
int seconds_setting(const char* what, const char* variable, int fallback,
                    std::string (*check)(std::string_view))
{
    // Kept in a variable because checked_setting() receives a bare pointer into it.
    const std::string default_text = std::to_string(fallback);
    const std::string text = checked_setting(what, variable, default_text.c_str(), check);
    int seconds = fallback;
    // The result needs no test: the text has either passed the check or is the default written out
    // as digits.
    std::from_chars(text.data(), text.data() + text.size(), seconds);
    return seconds;
}
}  // namespace

int smtp_timeout_seconds()
{
    return seconds_setting("mail time-out", kSmtpTimeoutVariable, kDefaultSmtpTimeoutSeconds,
                           [](std::string_view text) {
                               // The limits are named inside the lambda because only a lambda
                               // without captures converts to the plain function pointer that
                               // seconds_setting() takes.
                               return seconds_problem(text, 1, kMaxSmtpTimeoutSeconds);
                           });
}

int terminal_timeout_seconds()
{
    return seconds_setting("terminal time-out", kTerminalTimeoutVariable,
                           kDefaultTerminalTimeoutSeconds, [](std::string_view text) {
                               // Zero is allowed here, unlike for the mail time-out, because it
                               // switches the bound off.
                               return seconds_problem(text, 0, kMaxTerminalTimeoutSeconds);
                           });
}

std::string listen_address()
{
    return setting(kListenAddressVariable, "");
}

}  // namespace rt::support
