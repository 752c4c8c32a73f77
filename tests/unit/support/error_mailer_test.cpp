// The mailer against a scripted SMTP server on loopback: the dialogue, replies cut at every
// byte, refusals at each step, a server that closes or stays silent, a refused connection.

#include "support/error_mailer.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rtserver/support/core0.h"
#include "support/error_mail_message.h"
#include "support/loopback.h"
#include "support/settings.h"
#include "support/smtp_reply_reader.h"
#include "support/time_limits.h"

namespace {

namespace support = rt::support;
namespace sockets = platform::sockets;
using namespace std::chrono_literals;

enum class Answer {
    Whole,       // the reply in one send
    ByteByByte,  // the reply one byte a send, so that the client receives it in pieces
    Close,       // no reply: the server closes the connection
    Silence,     // no reply: the server waits until the client gives up
    StopReading, // no reply, and nothing more read: the client's sends find no room
};

struct Step {
    std::string until;  // read until the client's bytes end with this; "" reads nothing
    std::string reply;
    Answer answer = Answer::Whole;
};

// Accepts one client on a loopback port and plays the script, then reads until the client
// closes. `transcript()` is everything the client sent.
class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(std::vector<Step> script)
        : m_listener(loopback::listen_loopback()), m_script(std::move(script)),
          m_thread([this] { serve(); })
    {
    }
    ~ScriptedSmtpServer() { finish(); }

    int port() const { return m_listener.port; }
    const std::string& transcript()
    {
        finish();
        return m_transcript;
    }

private:
    void finish()
    {
        if (!m_thread.joinable())
            return;
        m_stop_reading_ends.set_value();
        m_thread.join();
    }

    void serve()
    {
        const rt::Value client = rt::ACCEPT(m_listener.socket);
        rt::CLOSESOCKET(m_listener.socket);
        if (loopback::failed(client))
            return;
        sockets::set_no_delay(static_cast<sockets::Socket>(client.number()));
        bool open = true;
        for (const Step& step : m_script) {
            if (!step.until.empty() && !(open = read_until(client, step.until)))
                break;
            if (step.answer == Answer::StopReading) {
                m_stop_reading_ended.wait();  // until the test has its outcome
                rt::CLOSESOCKET(client);
                return;
            }
            if (step.answer == Answer::Close || step.answer == Answer::Silence)
                break;
            if (step.answer == Answer::Whole) {
                loopback::send_all(client, step.reply);
                continue;
            }
            for (const char byte : step.reply) {
                loopback::send_all(client, std::string(1, byte));
                std::this_thread::sleep_for(1ms);
            }
        }
        if (open && (m_script.empty() || m_script.back().answer != Answer::Close))
            while (read_some(client)) {  // until the client closes
            }
        rt::CLOSESOCKET(client);
    }

    bool read_some(const rt::Value& client)
    {
        rt::Value piece;
        if (rt::RECV(client, &piece, 4096).number() <= 0)
            return false;
        m_transcript += piece.string();
        return true;
    }

    // False when the client closed first.
    bool read_until(const rt::Value& client, const std::string& end)
    {
        const std::size_t start = m_transcript.size();
        while (!std::string_view(m_transcript).substr(start).ends_with(end)) {
            if (!read_some(client))
                return false;
        }
        return true;
    }

    loopback::Bound m_listener;
    std::vector<Step> m_script;
    std::string m_transcript;
    std::promise<void> m_stop_reading_ends;
    std::future<void> m_stop_reading_ended = m_stop_reading_ends.get_future();
    std::thread m_thread;  // last: starts once the members above exist
};

const std::string kReport = "2007.03.05 09:07:02\r\n\r\nKlaida: \xf0\xe8\xf8\r\n.\r\n.line\r\n\r\n";

support::MailRoute route_to(int port, std::chrono::milliseconds timeout = 10s)
{
    support::MailRoute route;
    route.server = loopback::kLoopbackAddress;
    route.port = port;
    route.sender = "sender@test";
    route.recipient = "klaidos@test";
    route.timeout = timeout;
    return route;
}

// What the client sends at each step of the dialogue, and the server's good answers.
const std::vector<std::string> kCommands = {
    "",
    "HELO errorapi\r\n",
    "MAIL FROM:<sender@test>\r\n",
    "RCPT TO:<klaidos@test>\r\n",
    "DATA\r\n",
    support::error_mail_message("sender@test", "klaidos@test", kReport),
    "QUIT\r\n",
};
const std::vector<std::string> kGoodReplies = {
    "220 scripted ready\r\n", "250 hello\r\n", "250 sender ok\r\n", "250 recipient ok\r\n",
    "354 go ahead\r\n",       "250 queued\r\n", "221 bye\r\n",
};

std::string until_of(std::size_t step)
{
    return step == 0 ? "" : step == 5 ? "\r\n.\r\n" : "\r\n";
}

// The good script up to `last`, which answers `reply` in the given way.
std::vector<Step> script_failing_at(std::size_t last, std::string reply, Answer answer)
{
    std::vector<Step> script;
    for (std::size_t i = 0; i < last; ++i)
        script.push_back({until_of(i), kGoodReplies[i]});
    script.push_back({until_of(last), std::move(reply), answer});
    return script;
}

std::string commands_through(std::size_t last)
{
    std::string out;
    for (std::size_t i = 0; i <= last; ++i)
        out += kCommands[i];
    return out;
}

class ErrorMailer : public ::testing::Test {
protected:
    loopback::Watchdog m_watchdog;
    loopback::SocketLibrary m_library;  // for the scripted server's sockets
};

TEST_F(ErrorMailer, MailsTheReportWithMultiLineRepliesArrivingByteByByte)
{
    std::vector<Step> script;
    const std::vector<std::string> replies = {
        "220-scripted\r\n220-says\r\n220 hello\r\n", "250-hello\r\n250 errorapi\r\n",
        "250 sender ok\r\n", "250-recipient\r\n250 ok\r\n", "354 end with .\r\n",
        "250-queued\r\n250 as 1\r\n", "221 bye\r\n",
    };
    for (std::size_t i = 0; i < replies.size(); ++i)
        script.push_back({until_of(i), replies[i], Answer::ByteByByte});
    ScriptedSmtpServer server(std::move(script));

    EXPECT_EQ(support::send_error_report(kReport, route_to(server.port())), "");
    EXPECT_EQ(server.transcript(), commands_through(6));
}

TEST_F(ErrorMailer, StopsAtTheFirstRefusedStepAndGivesTheReplyAsItCame)
{
    struct Case {
        std::size_t step;
        std::string reply;
    };
    const Case cases[] = {
        {0, "554 no service\r\n"},
        {1, "501 bad name\r\n"},
        {2, "553 sender refused\r\n"},
        {3, "550-relaying\r\n550 denied\r\n"},
        {4, "250 DATA taken as done\r\n"},  // a 2xx where 3xx is due
        {5, "554 message refused\r\n"},
        {6, "500 what\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedSmtpServer server(script_failing_at(c.step, c.reply, Answer::Whole));
        EXPECT_EQ(support::send_error_report(kReport, route_to(server.port())), c.reply)
            << "step " << c.step;
        // Nothing follows a refusal: no further command and no QUIT.
        EXPECT_EQ(server.transcript(), commands_through(c.step)) << "step " << c.step;
    }
}

TEST_F(ErrorMailer, AServerThatClosesMidDialogueIsAFailure)
{
    struct Case {
        std::size_t step;
        std::string partial_reply;  // sent before closing
    };
    const Case cases[] = {{0, ""}, {1, ""}, {3, "250-first line only\r\n"}, {5, "25"}};
    for (const Case& c : cases) {
        std::vector<Step> script = script_failing_at(c.step, c.partial_reply, Answer::Whole);
        script.push_back({"", "", Answer::Close});
        ScriptedSmtpServer server(std::move(script));
        EXPECT_EQ(support::send_error_report(kReport, route_to(server.port())),
                  support::kServerClosedText)
            << "step " << c.step;
    }
}

TEST_F(ErrorMailer, AServerThatFallsSilentTimesOut)
{
    for (const std::size_t step : {0u, 2u}) {
        ScriptedSmtpServer server(script_failing_at(step, "", Answer::Silence));
        EXPECT_EQ(support::send_error_report(kReport, route_to(server.port(), 300ms)),
                  "recv() error 10060")
            << "step " << step;
        EXPECT_EQ(server.transcript(), commands_through(step));
    }
}

// A server that takes DATA and then reads nothing more: once the message has filled both
// sides' socket buffers, the mailer fails within the time-out instead of waiting for ever.
TEST_F(ErrorMailer, AServerThatStopsReadingTheMessageTimesOut)
{
    std::string long_report;
    while (long_report.size() < (24u << 20))  // more than loopback's buffers hold
        long_report += std::string(78, 'x') + "\r\n";
    std::vector<Step> script = script_failing_at(4, kGoodReplies[4], Answer::Whole);
    script.push_back({"", "", Answer::StopReading});
    ScriptedSmtpServer server(std::move(script));
    // The good replies before DATA come within the time-out, however slow the machine.
    const auto timeout = 300ms * test::timeout_scale();
    EXPECT_EQ(support::send_error_report(long_report, route_to(server.port(), timeout)),
              "send() error 10060");
    EXPECT_EQ(server.transcript(), commands_through(4));
}

TEST_F(ErrorMailer, ARunawayReplyIsCutAtTheLimit)
{
    std::string endless;
    while (endless.size() <= support::kMaxSmtpReplyBytes)
        endless += "220-more to come\r\n";
    ScriptedSmtpServer server({{"", endless}});
    EXPECT_EQ(support::send_error_report(kReport, route_to(server.port())),
              support::kReplyTooLongText);
}

// A port that is bound but not listening: nobody can take it meanwhile, and connecting
// to it is refused.
TEST_F(ErrorMailer, ARefusedConnectionGivesConnectErrorAndTheCode)
{
    const loopback::Bound closed = loopback::bind_loopback();
    EXPECT_EQ(support::send_error_report(kReport, route_to(closed.port)), "connect() error10061");
    rt::CLOSESOCKET(closed.socket);
}

// A listener that accepts nobody and has a full backlog leaves further connections
// pending: the system drops their handshakes.
TEST_F(ErrorMailer, AConnectionThatDoesNotCompleteTimesOut)
{
    const loopback::Bound listener = loopback::bind_loopback();
    ASSERT_EQ(rt::LISTEN(listener.socket, 0).number(), 0);
    const std::string address = loopback::loopback_record(listener.port);
    std::vector<rt::Value> waiting;
    bool backlog_full = false;
    for (int i = 0; i < 8 && !backlog_full; ++i) {
        waiting.push_back(rt::SOCKET());
        const auto s = static_cast<sockets::Socket>(waiting.back().number());
        backlog_full = sockets::connect_within(s, address, 16, 200) != 0;
    }
    if (backlog_full) {
        EXPECT_EQ(sockets::last_error(), sockets::kWsaETimedOut);
        EXPECT_EQ(support::send_error_report(kReport, route_to(listener.port, 300ms)),
                  "connect() error10060");
    }
    for (const rt::Value& s : waiting)
        rt::CLOSESOCKET(s);
    rt::CLOSESOCKET(listener.socket);
    if (!backlog_full)
        GTEST_SKIP() << "this system completed every connection to the full backlog";
}

// Where the socket library counts its starts (Windows), every outcome leaves the count as
// it found it.
TEST_F(ErrorMailer, CleansUpTheSocketLibraryOnceForItsOneStart)
{
    ASSERT_TRUE(m_library.started());
    ASSERT_EQ(rt::WSACLEANUP().number(), 0);
    const bool counted = rt::WSACLEANUP().number() != 0;
    ASSERT_EQ(rt::WSASTARTUP().number(), 0);
    if (!counted)
        GTEST_SKIP() << "this platform's socket library keeps no count of its starts";

    const loopback::Bound closed = loopback::bind_loopback();
    EXPECT_NE(support::send_error_report(kReport, route_to(closed.port)), "");
    rt::CLOSESOCKET(closed.socket);
    {
        ScriptedSmtpServer server(script_failing_at(3, "550 no\r\n", Answer::Whole));
        EXPECT_EQ(support::send_error_report(kReport, route_to(server.port())), "550 no\r\n");
    }
    {
        ScriptedSmtpServer server(script_failing_at(6, kGoodReplies[6], Answer::Whole));
        EXPECT_EQ(support::send_error_report(kReport, route_to(server.port())), "");
    }
    EXPECT_EQ(rt::WSACLEANUP().number(), 0);
    EXPECT_NE(rt::WSACLEANUP().number(), 0) << "a start of the mailer was not cleaned up";
    ASSERT_EQ(rt::WSASTARTUP().number(), 0);
}

// The program may set the sender itself (GOZELM->ErrorSender), past the settings' check.
TEST_F(ErrorMailer, AnAddressThatWouldEndItsCommandIsRefusedBeforeAnythingIsSent)
{
    const std::string injected = "a@b.test>\r\nRCPT TO:<evil@c.test";
    for (const bool in_sender : {true, false}) {
        ScriptedSmtpServer server(script_failing_at(6, kGoodReplies[6], Answer::Whole));
        support::MailRoute route = route_to(server.port());
        (in_sender ? route.sender : route.recipient) = injected;
        EXPECT_EQ(support::send_error_report(kReport, route), support::kBadAddressText);
        // The mailer never connected: the server is still waiting for its one client, and
        // this connection, which sends nothing, is it.
        const rt::Value stand_in = loopback::connect_loopback(server.port());
        ASSERT_FALSE(loopback::failed(stand_in)) << "the mailer took the server's one connection";
        rt::CLOSESOCKET(stand_in);
        EXPECT_EQ(server.transcript(), "") << (in_sender ? "sender" : "recipient");
    }
}

// putenv keeps the text it is given: one static text per variable.
void set_variable(std::string& storage, const std::string& name, const std::string& value)
{
    storage = name + "=" + value;
    putenv(storage.data());
}

TEST(ConfiguredMailRoute, ComesFromTheSettingsAndThePort25)
{
    static std::string server, mailbox, timeout;
    set_variable(server, support::kSmtpServerVariable, "10.1.2.3");
    set_variable(mailbox, support::kErrorMailboxVariable, "errors@example.test");
    set_variable(timeout, support::kSmtpTimeoutVariable, "7");
    const auto saved = support::GOZELM;
    support::GOZELM.reset();

    support::MailRoute route = support::configured_mail_route();
    EXPECT_EQ(route.server, "10.1.2.3");
    EXPECT_EQ(route.port, 25);
    EXPECT_EQ(route.recipient, "errors@example.test");
    EXPECT_EQ(route.sender, "errors@example.test");  // before the library object exists
    EXPECT_EQ(route.timeout, 7s);

    support::GOZELM = std::make_shared<support::ZELMCLASS>();
    support::GOZELM->ErrorSender = "other@example.test";
    EXPECT_EQ(support::configured_mail_route().sender, "other@example.test");

    support::GOZELM = saved;
    set_variable(server, support::kSmtpServerVariable, "");
    set_variable(mailbox, support::kErrorMailboxVariable, "");
    set_variable(timeout, support::kSmtpTimeoutVariable, "");
}

}  // namespace
