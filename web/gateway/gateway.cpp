/*
 * Accepts browser connections, turns upgraded ones into pages and pairs pages with sessions that
 * hold a connection to the application's server. A socket passes from accept() through accepted()
 * to an HttpConnection, which may hand it on to open_page(); the page's first message arrives at
 * attach(), and page_gone(), session_over() and expire() undo the pairing. m_table decides which
 * page holds which session, while m_sessions and m_pages lead to the objects themselves, so the
 * table and the maps must change together. Once m_stopped is set, late handlers return without
 * starting new work.
 */
#include "gateway.h"

#include <iostream>

#include "page_messages.h"
#include "page_socket.h"
#include "http_connection.h"
#include "server_session.h"
#include "tls_context.h"
#include "tree_json.h"

namespace web {

namespace {

// An accept that failed (descriptors used up, say) is tried again after this long, not at
// once: the same failure would come back at once, in a loop that starves every session.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

// The close waits for the queue, so the page receives the reason before its WebSocket goes.
void refuse_attach(PageSocket& page, std::string reason)
{
    page.send(message_text(refused_message(InputRefusal{std::string(messages::kAttach), std::move(reason)})));
    page.close_after_queue();
}

std::string refusal_text(SessionTable::Refusal refusal)
{
    switch (refusal) {
    case SessionTable::Refusal::Full:
        return "the gateway holds as many sessions as it may; try again later";
    case SessionTable::Refusal::SourceFull:
        return "too many sessions from your address; end one, or try again later";
    case SessionTable::Refusal::SourceTooFast:
        return "too many new sessions from your address at once; try again in a few seconds";
    }
    return "no session";
}

}  // namespace

// Members are initialised in the order the class declares them: m_options comes before those that
// read it, and by then the `options` parameter has been moved from.
Gateway::Gateway(asio::io_context& io, GatewayOptions options, PageFiles files)
    : m_io(io),
      m_options(std::move(options)),
      m_files(std::move(files)),
      m_allowed_hosts(m_options.listen.host, m_options.settings.allowed_hosts),
      m_acceptor(io),
      m_accept_retry(io),
      m_pending(m_options.settings.max_pending, m_options.settings.max_pending_per_source),
      m_expiry(io),
      m_table(m_options.settings)
{
    // This comes before the listener opens, so a certificate or key that cannot be loaded ends the
    // construction with no port taken.
    if (m_options.tls())
        m_tls.emplace(make_tls_context(m_options.certificate_file, m_options.key_file));
    tcp::resolver resolver(io);
    // Resolved once, blocking, before the gateway runs; each new session connects with this same
    // list. For listening only the first address found is used, so a name with both an IPv6 and an
    // IPv4 address is served on one of them.
    m_server = resolver.resolve(m_options.server.host, std::to_string(m_options.server.port));
    const auto listen = *resolver.resolve(m_options.listen.host, std::to_string(m_options.listen.port)).begin();
    m_acceptor.open(listen.endpoint().protocol());
    // This has to precede bind() to have an effect: a restarted gateway can then take its port
    // while old connections still linger in the kernel.
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(listen.endpoint());
    m_acceptor.listen();
}

Gateway::~Gateway() = default;

void Gateway::start()
{
    accept();
}

void Gateway::accept()
{
    m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // Closing the acceptor completes this wait with an error, which would otherwise be noted
        // and tried again.
        if (m_stopped)
            return;
        if (!error) {
            m_accept_failing = false;
            accepted(std::move(socket));
            accept();
            return;
        }
        // With a retry every 100 ms, a note for each failure would write about ten lines a second.
        if (!m_accept_failing)
            note("a browser's connection could not be accepted: " + error.message());
        m_accept_failing = true;
        m_accept_retry.expires_after(kAcceptRetryDelay);
        m_accept_retry.async_wait([this](boost::system::error_code waited) {
            // `waited` is set when stop() cancels the timer; m_stopped covers a wait that had
            // already run out and whose handler was queued.
            if (!waited && !m_stopped)
                accept();
        });
    });
}

void Gateway::accepted(tcp::socket socket)
{
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error)
        return;  // gone already
    socket.set_option(tcp::no_delay(true), error);
    if (error) {
        note("a browser's connection could not be set to send at once (TCP_NODELAY): " + error.message());
        error.clear();
    }
    const std::string source = source_of(peer.address());
    // The place is taken before anything is built for the connection. Without a slot the socket is
    // closed here and no HttpConnection ever exists.
    auto taken = m_pending.take(source);
    note_crowding(taken.crowding, source);
    if (!taken.slot) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    // Swept at each accept, so the list does not grow with every connection ever made.
    std::erase_if(m_http, [](const std::weak_ptr<HttpConnection>& c) { return c.expired(); });
    BrowserStream stream = m_tls ? BrowserStream(std::in_place_type<TlsStream>, std::move(socket), *m_tls)
                                 : BrowserStream(std::in_place_type<PlainStream>, std::move(socket));
    // m_http refers to it weakly: after this function the connection lives through the handlers of
    // its own pending operations. start() needs the shared pointer to exist already, since it
    // takes a weak one from it.
    auto connection = std::make_shared<HttpConnection>(*this, std::move(stream), std::move(*taken.slot));
    m_http.push_back(connection);
    connection->start();
}

void Gateway::note_crowding(PendingConnections::Crowding crowding, const std::string& source)
{
    using Crowding = PendingConnections::Crowding;
    // The flags remember the previous accept's result: three in a row at the whole bound give one
    // note, and one below it clears the flag, so the next time is noted again.
    if (crowding == Crowding::All && !m_pending_full)
        note(std::to_string(m_pending.taken()) +
             " browser connections wait to attach, as many as may: the one longest without progress gives its"
             " place to each new one");
    if (crowding == Crowding::Source && !m_source_full)
        note("the address " + source + " holds " + std::to_string(m_pending.taken_by(source)) +
             " browser connections that wait to attach, as many as one may: its own give their places");
    m_pending_full = crowding == Crowding::All;
    m_source_full = crowding == Crowding::Source;
}

void Gateway::stop()
{
    // Set before anything is closed, because cancelled operations still run their handlers, and
    // those read this flag.
    m_stopped = true;
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_accept_retry.cancel();
    m_expiry.cancel();
    for (auto& [attachment, page] : m_pages) {
        if (auto open = page.socket.lock())
            open->cut();
    }
    m_pages.clear();
    for (auto& http : m_http) {
        if (auto open = http.lock())
            open->cut();
    }
    m_http.clear();
    for (auto& [id, session] : m_sessions)
        session->close();
    m_sessions.clear();
}

void Gateway::open_page(BrowserStream stream, http::request<http::empty_body> upgrade, PendingConnections::Slot slot)
{
    // Returning drops the stream and the slot, both held by value, which closes the connection and
    // gives up its place.
    if (m_stopped)
        return;
    boost::system::error_code error;
    const tcp::endpoint peer = tcp_layer(stream).socket().remote_endpoint(error);
    if (error)
        return;  // gone already
    // Ids only count up, so a late call about an old page cannot hit the entry of a newer one.
    const AttachmentId id = m_next_attachment++;
    // NOTE: the upgrade is progress: a page that comes back has just made it. Only the
    // gateway calls this, and only while it exists.
    slot.set_stage(PendingConnections::Stage::Waiting);
    // The callback holds the id, not the page: the page owns the slot, and a shared pointer in
    // here would keep the page alive through itself. If the entry has gone, it does nothing.
    slot.on_give_way([this, id] {
        if (const auto page = m_pages.find(id); page != m_pages.end()) {
            if (const auto open = page->second.socket.lock())
                open->cut();
        }
    });
    auto page = std::make_shared<PageSocket>(*this, std::move(stream), id, std::move(slot));
    // Entered before start(), because attach() looks up the page's source address here.
    m_pages.emplace(id, Page{page, source_of(peer.address())});
    page->start(std::move(upgrade));
}

// Without a token this opens a session; with one it joins the page to a session already held,
// taking it from another page if need be. In both cases the table decides first, so a refused page
// leaves no session object behind.
void Gateway::attach(const std::shared_ptr<PageSocket>& page, const AttachRequest& request)
{
    if (m_stopped) {
        page->cut();
        return;
    }
    const auto now = Clock::now();
    if (!request.token) {
        const auto found = m_pages.find(page->id());
        const std::string source = found == m_pages.end() ? std::string() : found->second.source;
        auto open = m_table.open(page->id(), source, now);
        if (const auto* refusal = std::get_if<SessionTable::Refusal>(&open)) {
            refuse_attach(*page, refusal_text(*refusal));
            return;
        }
        const auto* opened = &std::get<SessionTable::Opened>(open);
        auto session = std::make_shared<ServerSession>(*this, m_io, opened->id, m_options.settings);
        // The session is in the map and tied to its page before connect(), since a connection that
        // cannot be made ends in session_over(), which works from the id. The token is passed on
        // only here; a page that comes back already has it.
        m_sessions.emplace(opened->id, session);
        page->session = session;
        page->session_id = opened->id;
        session->attach(page, opened->token.secret());
        session->connect(m_server);
        note(m_table.note_name(opened->id) + " opened");
        return;
    }
    const SessionTable::Attach result = m_table.attach(*request.token, page->id(), now);
    if (result.outcome == SessionTable::Outcome::Unknown) {
        refuse_attach(*page, "no such session: it has ended, or waited for its page longer than it may");
        return;
    }
    if (result.outcome == SessionTable::Outcome::TookOver) {
        const auto previous = m_pages.find(result.previous);
        if (previous != m_pages.end()) {
            if (auto old = previous->second.socket.lock()) {
                // The old page lets go of the session first, so it cannot reach it while its last
                // message drains. Its session_id stays set, but when it closes, page_gone() finds
                // that the table no longer has it as the session's page and leaves the session
                // alone.
                old->session.reset();
                old->send(message_text(message_of(messages::kTakenOver)));
                old->close_after_queue();
            }
            m_pages.erase(previous);
        }
        note(m_table.note_name(result.id) + " taken over by another page");
    } else {
        note(m_table.note_name(result.id) + " attached again");
    }
    // The table and m_sessions gain and lose ids together; at() would throw if they ever differed.
    const auto& session = m_sessions.at(result.id);
    page->session = session;
    page->session_id = result.id;
    session->attach(page, std::nullopt);
}

void Gateway::page_gone(PageSocket& page)
{
    m_pages.erase(page.id());
    // A session_id of 0 marks a page that never attached, so no session has to wait for it.
    if (m_stopped || page.session_id == 0)
        return;
    if (!m_table.detach(page.session_id, page.id(), Clock::now()))
        return;  // taken over, or over
    if (const auto session = m_sessions.find(page.session_id); session != m_sessions.end())
        session->second->detach();
    note(m_table.note_name(page.session_id) + " waits for its page");
    arm_expiry();
}

void Gateway::session_over(SessionId id, const std::string& reason)
{
    // Noted before the table closes the session, because the name comes from the table.
    note(m_table.note_name(id) + (reason.empty() ? " ended by its server" : " ended: " + reason));
    m_table.close(id);
    // NOTE: the session's own handler holds it while it returns.
    m_sessions.erase(id);
}

// One timer serves all waiting sessions. Setting it anew cancels the wait before, whose handler
// then gets an error and does nothing. With a grace of 60 s and pages gone at 0 s and 10 s, it
// fires at 60 s for the first, and expire() arms it again for 70 s.
void Gateway::arm_expiry()
{
    const auto next = m_table.next_expiry();
    if (!next || m_stopped)
        return;
    m_expiry.expires_at(*next);
    m_expiry.async_wait([this](boost::system::error_code error) {
        if (!error)
            expire();
    });
}

void Gateway::expire()
{
    // If the page came back meanwhile, the timer still fires; the table then has nothing due for
    // it, and only the arming below remains to be done.
    for (const SessionId id : m_table.expire(Clock::now())) {
        note("session " + std::to_string(id) + " closed: its page did not come back in time");
        if (const auto session = m_sessions.find(id); session != m_sessions.end()) {
            session->second->close();
            m_sessions.erase(session);
        }
    }
    arm_expiry();
}

void Gateway::note(const std::string& text) const
{
    std::cerr << "rtweb: " << text << '\n';
}

}  // namespace web
