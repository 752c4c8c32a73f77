#pragma once
// Process-wide settings of the support library.
//
// Three are fixed by the start-up hook (CLIPINIT) and stay so: exact text comparison, the
// date format "YYYY.MM.DD" and the empty default directory. Until then the values below
// are in force (comparison by the right operand's prefix, American dates "MM/DD/YY").
//
// Five are the user's: the SMTP server to which error reports are mailed, the
// error-report mailbox, how long the mailer waits for the server, the address the server
// listens on, and how long it outlives a terminal that vanished. They are read from the
// environment, so that a user can change them without rebuilding (see the "Settings"
// section of README.md):
//   ZELM32_SMTP_SERVER       IPv4 address in dotted decimal form   (default "127.0.0.1")
//   ZELM32_ERROR_MAILBOX     the mailbox that receives reports and  (default "klaidos@localhost")
//                            that the library object sends them from
//   ZELM32_SMTP_TIMEOUT      seconds to wait for the connection     (default 60)
//                            and for each reply of the server
//   RTSERVER_LISTEN_ADDRESS  the one local IPv4 address on which   (default: every local
//                            the server accepts its terminal        address)
//   RTSERVER_TERMINAL_TIMEOUT seconds after which a terminal that  (default 120; 0: never)
//                            stopped answering on the network ends
//                            the session (Linux build; exit code 1)
// A setting that is set but unusable counts as unset, and a note (diagnostics.h) says
// why: the mailbox and the server address travel into the SMTP dialogue and the mail's
// headers, where a line end would start a command or a header of its own.

#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"

namespace rt::support {

struct ProcessSettings {
    bool exact_comparison = false;
    std::string date_format = "MM/DD/YY";
    std::string default_directory;
};

ProcessSettings& process_settings();

// The date in the date format: "YYYY", "YY", "MM" and "DD" stand for the fields, every
// other character is copied. An empty date gives the format with its fields as blanks.
std::string date_text(const Date& date, std::string_view format);
std::string date_text(const Date& date);

// Text equality under the comparison setting. Exact: the texts compared as wholes, blanks at
// the end of either disregarded. Not exact: `left` equals `right` when it begins with it
// (so anything equals the empty text).
bool texts_equal(std::string_view left, std::string_view right);

inline constexpr const char* kSmtpServerVariable = "ZELM32_SMTP_SERVER";
inline constexpr const char* kErrorMailboxVariable = "ZELM32_ERROR_MAILBOX";
inline constexpr const char* kDefaultSmtpServer = "127.0.0.1";
inline constexpr const char* kDefaultErrorMailbox = "klaidos@localhost";
inline constexpr const char* kSmtpTimeoutVariable = "ZELM32_SMTP_TIMEOUT";
inline constexpr int kDefaultSmtpTimeoutSeconds = 60;
// A day: longer waits are surely a typing error, and the milliseconds still fit an int.
inline constexpr int kMaxSmtpTimeoutSeconds = 86400;
inline constexpr const char* kListenAddressVariable = "RTSERVER_LISTEN_ADDRESS";
inline constexpr const char* kTerminalTimeoutVariable = "RTSERVER_TERMINAL_TIMEOUT";
// Long enough for a terminal on a slow or briefly interrupted network, short enough that a
// host does not collect servers of terminals that were switched off.
inline constexpr int kDefaultTerminalTimeoutSeconds = 120;
inline constexpr int kMaxTerminalTimeoutSeconds = 86400;

// Why a text cannot be a mailbox in "MAIL FROM:<...>", "RCPT TO:<...>" and the "From:"
// and "To:" headers, or the empty text when it can: a control character (a CR or LF would
// end the line there and start another) or an angle bracket (it would close the address).
std::string mailbox_problem(std::string_view address);

// The user's settings as they are now: the environment variable when it is set, not empty
// and usable, else the default (with a note when it was set but unusable).
std::string smtp_server();
std::string error_mailbox();
// The time-out in whole seconds; a value that is not a whole number from 1 to
// kMaxSmtpTimeoutSeconds counts as unset (with a note).
int smtp_timeout_seconds();
// Empty (unset) means every local address.
std::string listen_address();
// How long the server outlives a terminal that vanished without closing the connection
// (unplugged, powered off, its network gone), in whole seconds; 0 turns the bound off. A
// value that is not a whole number from 0 to kMaxTerminalTimeoutSeconds counts as unset
// (with a note).
int terminal_timeout_seconds();

}  // namespace rt::support
