#pragma once
/// @file
/// The object registry: TIDs are positions in a table of slots, counted from 1. The table
/// holds its objects, so a registered object lives as long as its slot.
///
/// TIDs outside the table (below 1, beyond its length, not whole) give nothing and change
/// nothing; only SETTIDOBJECT lengthens the table, up to kMaxChosenTid.
///
/// The session owns the registry (session.h); the operations under their own names below
/// work on the current session's.

#include <cstddef>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "rtserver/runtime/value.h"

namespace rt {

/// A TID chosen by the caller may lengthen the table this far, but not further: a huge
/// number must not take gigabytes.
inline constexpr double kMaxChosenTid = 1 << 24;

/// The table of one session's objects by TID (see the file's description).
class ObjectRegistry {
public:
    /// An empty table.
    ObjectRegistry() = default;
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;
    /// The registry ends with its session: every object it holds first lets go of its
    /// references to others (release_references), so that objects that refer to each other
    /// (a frame and its MDI client, a callback that holds its own object) are freed too.
    ~ObjectRegistry();

    /// Binds the object to the lowest empty slot, growing the table by 10 slots when none is
    /// empty, and returns that TID.
    double allocate(const ObjectRef& object);
    /// The object in that slot, or null.
    ObjectRef find(const Value& tid) const;
    /// Binds an object to a chosen TID, growing the table to exactly that length if needed;
    /// a TID above kMaxChosenTid changes nothing.
    void bind(const Value& tid, const ObjectRef& object);
    /// Empties the slot; the table never shrinks.
    void release(const Value& tid);
    /// The table's current length (0 before its first use).
    std::size_t length() const { return m_length; }

private:
    // Slots live in chunks of this many, so that growing the table never moves the slots it
    // has: a table of a million costs per slot what one of a thousand does.
    static constexpr std::size_t kChunkSlots = 1024;

    long slot_of(const Value& tid) const;
    ObjectRef& slot(std::size_t index) const { return m_chunks[index / kChunkSlots][index % kChunkSlots]; }
    void grow_to(std::size_t length);
    void note_emptied(std::size_t index);

    std::vector<std::unique_ptr<ObjectRef[]>> m_chunks;
    std::size_t m_length = 0;
    // Slots from here on have never been handed out by allocate(); the lowest empty one
    // among them is found by scanning forward, and the scan never goes back.
    std::size_t m_untouched = 0;
    // Slots below m_untouched that were emptied, lowest on top, so that allocate() stays
    // cheap however long the table grows. An entry whose slot bind() has filled since is
    // stale and skipped when it comes to the top.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> m_emptied;
};

/// The current session's ObjectRegistry::allocate: registers the object under a new TID.
double RTIDALLOC(const ObjectRef& object);
/// The current session's ObjectRegistry::find: the object under the TID, or null.
ObjectRef GETTIDOBJECT(const Value& tid);
/// The current session's ObjectRegistry::bind: registers the object under a chosen TID.
void SETTIDOBJECT(const Value& tid, const ObjectRef& object);
/// The current session's ObjectRegistry::release: empties the TID's slot.
void DELTIDOBJECT(const Value& tid);

}  // namespace rt
