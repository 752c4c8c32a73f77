#pragma once
// Mails an error report to the error-report mailbox: a small SMTP client of its own on the
// socket binding, used by the error window's send button.
//
// ERRORSEND connects to port 25 of the configured mail server (settings.h) and runs the
// dialogue one command at a time, each judged by the first character of the reply:
//
//     (greeting)                         2xx
//     HELO errorapi                      2xx
//     MAIL FROM:<GOZELM->ErrorSender>    2xx
//     RCPT TO:<error mailbox>            2xx
//     DATA                               3xx
//     the message (error_mail_message.h) 2xx
//     QUIT                               2xx
//
// It returns the empty text when every step succeeded, else a short failure text:
//     "WSAStartup error"                  the socket library did not start
//     "socket() error " + code            no socket
//     "connect() error" + code            no connection (no blank before the code);
//                                          10060 when the time-out ran out
//     "send() error " + code              a command could not be sent; 10060 when the
//                                          server took none of it for the time-out
//     "recv() error " + code              a reply could not be received; 10060 when none
//                                          was complete within the time-out
//     kServerClosedText, kReplyTooLongText
//     kBadAddressText                     the sender or the recipient cannot travel in the
//                                          dialogue (settings.h, mailbox_problem); nothing
//                                          is sent
//     the server's reply as received      a step whose reply began with another character
// The codes are Windows Sockets error codes in decimal. After a failed step the connection
// is closed without QUIT. The thread's window messages are dispatched between the socket
// steps, so the caller's windows stay painted (and its handlers may be re-entered).

#include <chrono>
#include <string>

#include "platform/sockets.h"

namespace rt::support {

std::string ERRORSEND(const std::string& report);

// The port the mail server listens on.
inline constexpr int kSmtpPort = 25;
inline constexpr const char* kServerClosedText = "recv() error: connection closed by the server";
inline constexpr const char* kReplyTooLongText = "recv() error: reply too long";
inline constexpr const char* kBadAddressText =
    "address error: the sender or the recipient holds a control character or an angle bracket";

// Where a report goes and how long the mailer waits; ERRORSEND takes it from the settings.
struct MailRoute {
    std::string server;  // IPv4 address in dotted decimal form
    int port = kSmtpPort;
    std::string sender;
    std::string recipient;
    // For the connection, for each reply, and for each wait for the server to take more
    // of a command.
    std::chrono::milliseconds timeout{0};
};

// The route of the settings: port 25, the sender of GOZELM (the mailbox before CLIPINIT).
MailRoute configured_mail_route();

// ERRORSEND along any route; tests use it with a server on a free port.
std::string send_error_report(const std::string& report, const MailRoute& route);

// Sends the command (nothing when it is empty; a send that finds no room for
// `reply_timeout` fails) and receives one whole reply, in receives of at most 256 bytes,
// within `reply_timeout`. Returns the reply or a failure text.
std::string SENDMAILCMD(platform::sockets::Socket socket, const std::string& command,
                        std::chrono::milliseconds reply_timeout);

}  // namespace rt::support
