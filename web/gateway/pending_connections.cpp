/*
 * Bounds how many connections are held at once, in all and per source, and makes room by evicting
 * idle ones. take admits a connection and returns a Slot, through which its owner reports its
 * stage and gives the place back. The Slots share one Table, whose entries, idle sets and counts
 * per source must change together. An answering connection is in neither idle set, so it is never
 * evicted.
 */
#include "pending_connections.h"

namespace web {

namespace {

// A kept connection is chosen before a waiting one.
int rank_of(PendingConnections::Stage stage)
{
    return stage == PendingConnections::Stage::Kept ? 0 : 1;
}

// The bits of an IPv6 source that name one host or one network's hosts.
constexpr std::size_t kIpv6SourceBytes = 8;

}  // namespace

// An IPv4 address mapped into IPv6 gives the same text as the plain one, so both count as one
// source. Other IPv6 addresses that differ only in their last eight bytes share a source too.
std::string source_of(const asio::ip::address& address)
{
    if (address.is_v4())
        return address.to_string();
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    for (std::size_t i = kIpv6SourceBytes; i < bytes.size(); ++i)
        bytes[i] = 0;
    return asio::ip::make_address_v6(bytes).to_string() + "/64";
}

void PendingConnections::Table::set_stage(std::uint64_t id, Stage stage)
{
    const auto found = entries.find(id);
    if (found == entries.end())
        return;
    Entry& entry = found->second;
    if (!entry.busy) {
        // The order is the key in both idle sets, so the entry leaves them before its order
        // changes.
        idle.erase(entry.order);
        idle_of[entry.source].erase(entry.order);
    }
    // The lowest order is evicted first: rank, then age within the rank. A waiting entry at (1, 5,
    // id) that becomes kept at number 9 moves to (0, 9, id), ahead of all waiting ones.
    entry.order = Order{rank_of(stage), next++, id};
    entry.busy = stage == Stage::Answering;
    if (!entry.busy) {
        idle.insert(entry.order);
        idle_of[entry.source].insert(entry.order);
    }
}

void PendingConnections::Table::remove(std::uint64_t id)
{
    const auto found = entries.find(id);
    if (found == entries.end())
        return;
    const Entry& entry = found->second;
    if (!entry.busy) {
        idle.erase(entry.order);
        idle_of[entry.source].erase(entry.order);
    }
    // Emptied sets and zero counts are dropped, so the maps don't grow with every source ever
    // seen.
    if (const auto idle_ones = idle_of.find(entry.source); idle_ones != idle_of.end() && idle_ones->second.empty())
        idle_of.erase(idle_ones);
    if (const auto count = taken_of.find(entry.source); count != taken_of.end() && --count->second == 0)
        taken_of.erase(count);
    entries.erase(found);
}

// The set must not be empty. It may be the very one remove erases, so it is not read after that.
// The callback is moved out first because remove destroys its entry, and runs last, when the table
// is consistent again; a release from within it finds no entry and does nothing.
void PendingConnections::Table::evict(const std::set<Order>& order)
{
    const std::uint64_t id = std::get<2>(*order.begin());
    std::function<void()> give_way = std::move(entries.at(id).give_way);
    remove(id);
    if (give_way)
        give_way();
}

void PendingConnections::Slot::release()
{
    if (m_table)
        m_table->remove(m_id);
    m_table.reset();
}

void PendingConnections::Slot::set_stage(Stage stage)
{
    if (m_table)
        m_table->set_stage(m_id, stage);
}

void PendingConnections::Slot::on_give_way(std::function<void()> give_way)
{
    if (!m_table)
        return;
    if (const auto found = m_table->entries.find(m_id); found != m_table->entries.end())
        found->second.give_way = std::move(give_way);
}

PendingConnections::PendingConnections(std::size_t bound, std::size_t per_source)
    : m_table(std::make_shared<Table>())
{
    m_table->bound = bound;
    m_table->per_source = per_source;
}

std::size_t PendingConnections::taken_by(const std::string& source) const
{
    const auto count = m_table->taken_of.find(source);
    return count == m_table->taken_of.end() ? 0 : count->second;
}

PendingConnections::Taken PendingConnections::take(const std::string& source)
{
    Table& table = *m_table;
    Taken taken;
    // The source's own bound comes first: evicting one of its idle connections also lowers the
    // total checked next.
    if (taken_by(source) >= table.per_source) {
        const auto own = table.idle_of.find(source);
        if (own == table.idle_of.end() || own->second.empty())
            return {std::nullopt, Crowding::Source};
        table.evict(own->second);
        taken.crowding = Crowding::Source;
    }
    if (table.entries.size() >= table.bound) {
        if (table.idle.empty())
            return {std::nullopt, Crowding::All};
        table.evict(table.idle);
        taken.crowding = Crowding::All;
    }
    const std::uint64_t id = table.next++;
    // The entry starts busy, so set_stage doesn't look for it in idle sets it never joined. Ids
    // and orders draw on one counter: id 7 gets order (1, 8, 7).
    table.entries.emplace(id, Entry{source, Order{}, true, {}});
    ++table.taken_of[source];
    table.set_stage(id, Stage::Waiting);
    taken.slot = Slot(m_table, id);
    return taken;
}

}  // namespace web
