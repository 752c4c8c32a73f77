#include "web_hostile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gateway_settings.h"
#include "page_messages.h"
#include "web_page.h"

namespace bench {

namespace {

namespace messages = web::messages;
using Clock = std::chrono::steady_clock;

constexpr const char* kChildCommand = "mdichild";  // the demo's File > Create MDI Child
// The reloader's commands: within the page's rate bound, a few before each reload.
constexpr double kCommandsPerSecond = 0.8 * web::kDefaultInputPerSecond;
constexpr int kCommandsPerReload = 8;
// The pending holder: more connections than one address may hold pending, and at most
// one new connection a turn of its poll.
constexpr std::size_t kHeldConnections = web::kDefaultMaxPendingPerSource + 16;
constexpr int kPollMilliseconds = 20;
constexpr const char kHalfRequest[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
constexpr std::chrono::milliseconds kPollInterval{10};

// Each kind from an address of its own, apart from the honest pages' addresses.
asio::ip::address source_of(HostileKind kind)
{
    return asio::ip::address_v4(
        asio::ip::address_v4::bytes_type{127, 66, 0, static_cast<unsigned char>(1 + static_cast<int>(kind))});
}

bool serves_hostile(HostileKind kind)
{
    return kind == HostileKind::HugeFrame || kind == HostileKind::Destroys || kind == HostileKind::Boxes ||
           kind == HostileKind::Shows;
}

const char* order_of(HostileKind kind)
{
    switch (kind) {
    case HostileKind::HugeFrame: return "huge-frame";
    case HostileKind::Destroys: return "destroys";
    case HostileKind::Boxes: return "boxes";
    case HostileKind::Shows: return "shows";
    default: return "";
    }
}

// A connection from `source` to the gateway, blocking; -1 when it fails.
int connect_from(const asio::ip::address& source, int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source.to_v4().to_uint());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

}  // namespace

const char* name_of(HostileKind kind)
{
    switch (kind) {
    case HostileKind::Reloader: return "a reloading page";
    case HostileKind::HugeFrame: return "a huge frame";
    case HostileKind::Destroys: return "destroys";
    case HostileKind::Boxes: return "boxes";
    case HostileKind::Shows: return "shows";
    case HostileKind::PendingHolder: return "pending connections";
    case HostileKind::AttachFlood: return "an attach flood";
    }
    return "";
}

const char* describe(HostileKind kind)
{
    switch (kind) {
    case HostileKind::Reloader: return "a page asking for MDI children at the rate allowed, reloading";
    case HostileKind::HugeFrame: return "a server: a frame header past 16 MiB, then a flood";
    case HostileKind::Destroys: return "a server: 50,000 labels destroyed one at a time";
    case HostileKind::Boxes: return "a server: 40,000 boxes on a dialog it destroys";
    case HostileKind::Shows: return "a server: \"Show\" frames without end, its page reading";
    case HostileKind::PendingHolder: return "an address holding idle and half requests";
    case HostileKind::AttachFlood: return "a client sending attach {} as fast as it can";
    }
    return "";
}

HostileSession::HostileSession(HostileKind kind, const HostileSetting& setting) : m_kind(kind), m_setting(setting)
{
    if (serves_hostile(kind)) {
        std::ofstream order(setting.order_file);
        order << order_of(kind) << ' ' << (setting.cpu ? *setting.cpu : -1) << '\n';
        if (!order.flush())
            throw std::runtime_error("hostile: cannot write " + setting.order_file.string());
    }
    m_thread = std::thread([this] { run(); });
    if (serves_hostile(kind))
        wait_for_its_server();
}

HostileSession::~HostileSession()
{
    m_stop = true;
    if (m_server > 0)
        ::kill(m_server, SIGKILL);  // the gateway then tells the page, which ends its thread
    m_thread.join();
    std::error_code ignored;
    std::filesystem::remove(m_setting.order_file, ignored);
}

void HostileSession::wait_for_its_server()
{
    const std::string prefix = m_setting.order_file.filename().string() + ".";
    const auto deadline = Clock::now() + m_setting.watchdog;
    while (Clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator(m_setting.order_file.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) {
                m_server = static_cast<pid_t>(std::stol(name.substr(prefix.size())));
                std::filesystem::remove(entry.path());
                return;
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    m_stop = true;
    m_thread.join();
    std::error_code ignored;
    std::filesystem::remove(m_setting.order_file, ignored);
    throw std::runtime_error(std::string("hostile: no server took the order ") + order_of(m_kind));
}

std::string HostileSession::summary() const
{
    std::string text;
    switch (m_kind) {
    case HostileKind::Reloader:
        text = std::to_string(m_actions) + " reloads, the last snapshot " + std::to_string(m_objects) + " objects";
        break;
    case HostileKind::PendingHolder: text = std::to_string(m_actions) + " connections"; break;
    case HostileKind::AttachFlood:
        text = std::to_string(m_actions) + " attaches, " + std::to_string(m_objects) + " sessions given";
        break;
    default: text = std::to_string(m_actions) + " messages to its page"; break;
    }
    std::lock_guard<std::mutex> hold(m_end_lock);
    return m_end.empty() ? text : text + "; " + m_end;
}

void HostileSession::note(const std::string& end)
{
    std::lock_guard<std::mutex> hold(m_end_lock);
    if (m_end.empty())
        m_end = end;
}

void HostileSession::run()
{
    if (m_setting.cpu) {
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(*m_setting.cpu, &own);
        if (::sched_setaffinity(0, sizeof own, &own) != 0)
            return note("cannot move to processor " + std::to_string(*m_setting.cpu));
    }
    try {
        switch (m_kind) {
        case HostileKind::Reloader: reload(); break;
        case HostileKind::PendingHolder: hold_pending(); break;
        case HostileKind::AttachFlood: flood_attach(); break;
        default: read_its_page(); break;
        }
    } catch (const std::exception& e) {
        if (!m_stop)
            note(e.what());
    }
}

void HostileSession::read_its_page()
{
    WebPage page(m_setting.gateway_port, m_setting.watchdog, source_of(m_kind));
    page.attach();
    while (!m_stop) {
        const Json message = page.next();
        ++m_actions;
        const std::string kind = kind_of(message);
        if (kind == messages::kLost || kind == messages::kEnded) {
            if (!m_stop)
                note("the gateway ended it: " + message.value("reason", kind));
            return;
        }
    }
}

void HostileSession::reload()
{
    const asio::ip::address source = source_of(m_kind);
    auto page = std::make_unique<WebPage>(m_setting.gateway_port, m_setting.watchdog, source);
    page->attach();
    const std::string token = page->wait_for(messages::kSession).at("token").get<std::string>();
    const std::int64_t frame = page->wait_for(shows_an_object, "the frame shown").at("tid").get<std::int64_t>();
    const Json command = {{messages::kKind, messages::kCommand}, {"tid", frame}, {"command", kChildCommand}};
    const auto spacing = std::chrono::duration<double>(1.0 / kCommandsPerSecond);
    auto next_command = Clock::now();
    while (!m_stop) {
        for (int i = 0; i < kCommandsPerReload && !m_stop; ++i) {
            std::this_thread::sleep_until(next_command);
            next_command += std::chrono::duration_cast<Clock::duration>(spacing);
            page->send(command);
        }
        auto fresh = std::make_unique<WebPage>(m_setting.gateway_port, m_setting.watchdog, source);
        fresh->attach(token);
        const Json snapshot = fresh->wait_for(messages::kSnapshot);
        m_objects = static_cast<long>(snapshot.at("objects").size());
        page = std::move(fresh);
        ++m_actions;
    }
}

void HostileSession::hold_pending()
{
    const asio::ip::address source = source_of(m_kind);
    std::vector<pollfd> held;
    struct CloseAll {
        std::vector<pollfd>& held;
        ~CloseAll()
        {
            for (const pollfd& p : held)
                ::close(p.fd);
        }
    } close_all{held};
    char buffer[4096];
    while (!m_stop) {
        // One new connection a turn, until the address holds more than it may.
        if (held.size() < kHeldConnections) {
            const int s = connect_from(source, m_setting.gateway_port);
            if (s >= 0) {
                ++m_actions;
                // Every other one sends half a request; the others nothing.
                if (m_actions % 2 == 0)
                    ::send(s, kHalfRequest, sizeof kHalfRequest - 1, MSG_NOSIGNAL);
                held.push_back({s, POLLIN, 0});
            }
        }
        if (::poll(held.data(), held.size(), kPollMilliseconds) < 0)
            throw std::runtime_error("hostile: poll failed");
        // A connection the gateway closed goes, and is made again.
        for (std::size_t i = 0; i < held.size();) {
            if (held[i].revents != 0 && ::recv(held[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
                ::close(held[i].fd);
                held[i] = held.back();
                held.pop_back();
                continue;
            }
            ++i;
        }
    }
}

void HostileSession::flood_attach()
{
    const asio::ip::address source = source_of(m_kind);
    const std::chrono::milliseconds patience{2000};
    while (!m_stop) {
        try {
            WebPage page(m_setting.gateway_port, patience, source);
            page.attach();
            ++m_actions;
            if (kind_of(page.next()) == messages::kSession)
                ++m_objects;
        } catch (const std::exception&) {
            ++m_actions;  // refused at the door, or closed unanswered: the flood goes on
        }
    }
}

}  // namespace bench
