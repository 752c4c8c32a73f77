#pragma once
// Browser connections that have not attached to a session, bounded in all and per source
// address: each holds a slot from its accept until its WebSocket's attach message (or its
// end). A new connection always gets a place unless every place it could take is busy: at
// either bound, the connection that has gone longest without progress gives its place, one
// kept idle between requests before any other (a browser keeps a few after loading the
// page, and opens another when it needs one). Progress is a whole request read, a response
// sent, an upgrade to the page's WebSocket: so a connection that sends nothing, half a
// request, or a WebSocket without its attach is the one that goes, and a page that comes
// back with its token, which has just made its upgrade, is the last to.
//
//     PendingConnections pending(settings.max_pending, settings.max_pending_per_source);
//     auto taken = pending.take(source_of(address));
//     if (!taken.slot) socket.close();
//     taken.slot->on_give_way([weak] { ... cut it ... });
//     taken.slot->set_stage(PendingConnections::Stage::Answering);   // a whole request read
//
// A slot may outlive the gateway (a handler the io_context destroys later): the table is
// shared with the slots.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "net.h"

namespace web {

// The source address a bound counts against: an IPv4 address, or an IPv6 one's /64 (one
// host, or one network's hosts, holds the whole of it). An IPv4 address mapped into IPv6 is
// the IPv4 address.
std::string source_of(const asio::ip::address& address);

class PendingConnections {
public:
    enum class Stage {
        Waiting,    // for its first bytes, a whole request, a TLS handshake, an attach
        Answering,  // a whole request read and not yet answered: never gives way
        Kept,       // answered and kept open for a next request that has not begun
    };
    // What the bounds did for a take.
    enum class Crowding {
        None,
        Source,  // the source held its bound: one of its own gave way
        All,     // every place was held: the longest idle gave way
    };

private:
    // Kept ones before the others, then the one whose last progress came first.
    using Order = std::tuple<int, std::uint64_t, std::uint64_t>;  // rank, stamp, id
    struct Entry {
        std::string source;
        Order order;
        bool busy = false;
        std::function<void()> give_way;
    };
    struct Table {
        std::size_t bound = 0;
        std::size_t per_source = 0;
        std::uint64_t next = 1;  // ids and stamps
        std::unordered_map<std::uint64_t, Entry> entries;
        std::set<Order> idle;  // of the entries not busy
        std::unordered_map<std::string, std::set<Order>> idle_of;
        std::unordered_map<std::string, std::size_t> taken_of;

        void set_stage(std::uint64_t id, Stage stage);
        void remove(std::uint64_t id);
        // Takes the first in `order` out of the table and tells it to go.
        void evict(const std::set<Order>& order);
    };

public:
    // Move-only; gives its place back when released or destroyed.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept : m_table(std::move(other.m_table)), m_id(other.m_id) {}
        Slot& operator=(Slot&& other) noexcept
        {
            release();
            m_table = std::move(other.m_table);
            m_id = other.m_id;
            return *this;
        }
        ~Slot() { release(); }
        void release();
        // The connection's progress; each change counts as progress.
        void set_stage(Stage stage);
        // What the connection does when its place goes to a new one: close. It is called
        // with the place already given back.
        void on_give_way(std::function<void()> give_way);

    private:
        friend class PendingConnections;
        Slot(std::shared_ptr<Table> table, std::uint64_t id) : m_table(std::move(table)), m_id(id) {}
        std::shared_ptr<Table> m_table;
        std::uint64_t m_id = 0;
    };

    struct Taken {
        std::optional<Slot> slot;  // none: every place it could take is busy
        Crowding crowding = Crowding::None;
    };

    PendingConnections(std::size_t bound, std::size_t per_source);

    // A slot for a new connection from `source`, Waiting; at a bound, another gives way.
    [[nodiscard]] Taken take(const std::string& source);
    std::size_t taken() const { return m_table->entries.size(); }
    std::size_t taken_by(const std::string& source) const;

private:
    std::shared_ptr<Table> m_table;
};

}  // namespace web
