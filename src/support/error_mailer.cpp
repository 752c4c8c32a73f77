/*
 * Sends one report through a plain SMTP session on the calling thread and returns the outcome as
 * text, empty on success. ERRORSEND takes a route from the settings to send_error_report, which
 * checks the addresses, starts Winsock, connects and lists the dialogue steps. run_dialogue hands
 * the steps to SENDMAILCMD in order and stops at the first reply with the wrong first character.
 * Failure texts from SENDMAILCMD travel the same way as server replies: they begin with a letter,
 * so they never match an expected digit.
 */
#include "support/error_mailer.h"

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "rtserver/support/core0.h"
#include "rtserver/support/eat_messages.h"
#include "support/error_mail_message.h"
#include "rtserver/support/number_text.h"
#include "support/settings.h"
#include "support/smtp_reply_reader.h"
#include "transport/poke_format.h"
#include "transport/socket_binding.h"

namespace rt::support {

namespace sockets = platform::sockets;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int kWinsockVersion11 = 257;
constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kIpProtoTcp = 6;
constexpr int kShutdownSend = 1;  // SD_SEND
constexpr int kReceiveChunk = 256;
// Lets the server read the last bytes before the socket is closed under it.
constexpr std::chrono::milliseconds kLingerBeforeClose{100};

std::string last_error_code()
{
    return number_text(WSAGETLASTERROR().number());
}

// Rounds up, so that 0.4 ms still left becomes 1 and not 0, which SENDMAILCMD would take for a
// time-out. A deadline already passed gives 0 or less.
int whole_milliseconds(Clock::duration duration)
{
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(duration).count());
}

struct DialogueStep {
    std::string command;
    char expected;  // the first character of a reply that lets the dialogue go on
};

// The first failing step's text, or the empty text.
std::string run_dialogue(sockets::Socket socket, const std::vector<DialogueStep>& steps,
                         std::chrono::milliseconds reply_timeout)
{
    for (const DialogueStep& step : steps) {
        std::string reply = SENDMAILCMD(socket, step.command, reply_timeout);
        if (reply.empty() || reply.front() != step.expected)
            return reply;
    }
    return {};
}
}  // namespace

MailRoute configured_mail_route()
{
    MailRoute route;
    route.server = smtp_server();
    route.recipient = error_mailbox();
    route.sender = GOZELM ? GOZELM->ErrorSender : route.recipient;
    route.timeout = std::chrono::seconds(smtp_timeout_seconds());
    return route;
}

std::string ERRORSEND(const std::string& report)
{
    return send_error_report(report, configured_mail_route());
}

std::string send_error_report(const std::string& report, const MailRoute& route)
{
    // NOTE: the settings refuse such addresses already; the sender may have been set by the
    // program since (GOZELM->ErrorSender), and a line end in it would be a command of its own.
    if (!mailbox_problem(route.sender).empty() || !mailbox_problem(route.recipient).empty())
        return kBadAddressText;
    // Winsock counts starts against cleanups, so each return after this one has to be preceded by
    // one WSACLEANUP.
    if (WSASTARTUP(kWinsockVersion11).number() != 0)
        return "WSAStartup error";
    const Value socket = SOCKET(kAfInet, kSockStream, kIpProtoTcp);
    const auto handle = static_cast<sockets::Socket>(socket.number());
    if (handle == sockets::kNoSocket) {
        // The code is turned into text before the cleanup, because a later socket call may replace
        // the thread's last error. The connect failure below keeps the same order.
        std::string failure = "socket() error " + last_error_code();
        WSACLEANUP();
        return failure;
    }
    // The 16 bytes of a sockaddr_in: family, port in network byte order, IPv4 address and eight
    // zero bytes.
    const std::string address =
        POKEFORMAT(array(kAfInet, HTONS(route.port), INET_ADDR(route.server), 0, 0), "wwlll");
    if (sockets::connect_within(handle, address, static_cast<int>(address.size()),
                                static_cast<int>(route.timeout.count())) != 0) {
        std::string failure = "connect() error" + last_error_code();
        CLOSESOCKET(socket);
        WSACLEANUP();
        return failure;
    }

    // The empty first command sends nothing and only reads the greeting. DATA needs a 3, for
    // instance 354, before the message may follow; the message brings its own closing full stop,
    // without which the server would not answer it.
    const std::vector<DialogueStep> steps = {
        {"", '2'},
        {"HELO errorapi\r\n", '2'},
        {"MAIL FROM:<" + route.sender + ">\r\n", '2'},
        {"RCPT TO:<" + route.recipient + ">\r\n", '2'},
        {"DATA\r\n", '3'},
        {error_mail_message(route.sender, route.recipient, report), '2'},
        {"QUIT\r\n", '2'},
    };
    std::string result = run_dialogue(handle, steps, route.timeout);

    // Reached after a failed dialogue too. Only the sending side is ended here, so the socket
    // stays open during the pause.
    SHUTDOWN(socket, kShutdownSend);
    std::this_thread::sleep_for(kLingerBeforeClose);
    CLOSESOCKET(socket);
    WSACLEANUP();
    return result;
}

std::string SENDMAILCMD(sockets::Socket socket, const std::string& command,
                        std::chrono::milliseconds reply_timeout)
{
    const Value s(socket);
    // A server that stops reading must not hold the sender for ever: each send waits for
    // room at most as long as a reply may take.
    const int send_timeout = whole_milliseconds(reply_timeout);
    // A send may take only part of the command: of 1000 bytes with 600 taken, the next pass sends
    // the 400 from offset 600.
    for (std::size_t offset = 0; offset < command.size();) {
        const int piece = static_cast<int>(std::min<std::size_t>(command.size() - offset, INT_MAX));
        const int sent = sockets::send_within(socket, command.data() + offset, piece, send_timeout);
        if (sent <= 0)
            return "send() error " + last_error_code();
        offset += static_cast<std::size_t>(sent);
        EATMESSAGES();
    }

    SmtpReplyReader reader;
    // Fixed once for the whole reply, so a server that trickles single bytes cannot stretch the
    // wait.
    const auto deadline = Clock::now() + reply_timeout;
    for (;;) {
        const int left = whole_milliseconds(deadline - Clock::now());
        // Waiting for data first keeps RECV from blocking past the deadline.
        const int ready = left > 0 ? sockets::wait_readable(socket, left) : 0;
        if (ready < 0)
            return "recv() error " + last_error_code();
        if (ready == 0)
            return "recv() error " + number_text(sockets::kWsaETimedOut);
        Value piece;
        const double received = RECV(s, &piece, kReceiveChunk).number();
        if (received < 0)
            return "recv() error " + last_error_code();
        if (received == 0)
            return kServerClosedText;
        const SmtpReplyReader::State state = reader.feed(piece.string());
        EATMESSAGES();
        if (state == SmtpReplyReader::State::Complete)
            return reader.reply();
        if (state == SmtpReplyReader::State::TooLong)
            return kReplyTooLongText;
    }
}

}  // namespace rt::support
