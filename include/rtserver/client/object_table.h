#pragma once
/// @file
/// The terminal's objects by TID, and the turning of flagged message elements back into
/// them.
///
/// Policy for bad ids from the server: a flagged element that is not the TID of an object
/// created on this terminal, and a creation under a TID already in use, are protocol faults.
/// The message is refused with a reason that names the element; nothing else changes.
///
/// An object destroyed or closed leaves the table with everything in it and made on it
/// (take_away): its TID then refers to nothing, as if never made, so that the table holds
/// what is on the terminal and not everything ever made.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "rtserver/client/terminal_object.h"
#include "rtserver/runtime/value.h"

namespace rt::client {

/// A refused message: why, in one line.
struct Refusal {
    std::string reason;  ///< Why the message was refused.
};

/// The objects of one terminal by TID (see the file's description).
class ObjectTable {
public:
    /// An empty table.
    ObjectTable() = default;
    /// The objects' links to each other go with the table, so that their cycles do too.
    ~ObjectTable();
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;
    /// Takes over the other table's objects.
    ObjectTable(ObjectTable&&) = default;
    /// Takes over the other table's objects.
    ObjectTable& operator=(ObjectTable&&) = default;

    /// Creates the object of a creation message (element 2 the new TID, a whole number from
    /// 1, plain or flagged; then the creation arguments, objects already resolved). Refused
    /// for a TID that is no whole number from 1 or is in use, or too few arguments.
    [[nodiscard]] std::variant<TerminalObjectRef, Refusal> create(ObjectKind kind,
                                                                  const Array& message);

    /// The object under a TID; null when none.
    TerminalObjectRef find(double tid) const;

    /// A copy of the message in which every element whose flag bit is set (bit k for element
    /// k, 1..31) is the object with that TID. Refused when such an element is not the TID of
    /// an object in the table.
    [[nodiscard]] std::variant<Array, Refusal> resolve(std::uint32_t flags,
                                                       const Array& message) const;

    /// Every object in the order of its TID.
    std::vector<TerminalObjectRef> objects() const;
    /// Calls `visit` with each object whose TID is above `tid`, in the order of their TIDs,
    /// until it returns false: a walk in steps that holds only the last TID it reached
    /// starts each step where it stopped, whatever changed in between.
    void visit_after(double tid, const std::function<bool(const TerminalObjectRef&)>& visit) const;
    /// How many objects the table holds.
    std::size_t size() const { return m_objects.size(); }
    /// Frame windows in the table.
    std::size_t frame_windows() const { return m_frame_windows; }

    /// Takes the object off the terminal with everything added into it and every window made
    /// on it (a frame's dialogs and MDI client, the client's children), to any depth: each
    /// is marked gone, leaves the table and lets go of its links (forget_links). Returns
    /// them, the object first; nothing when the object is not in the table.
    std::vector<TerminalObjectRef> take_away(const TerminalObjectRef& object);

    /// True when `candidate` is the object or above it: a container it was added to or a
    /// window it was made on, or one above those, to any height.
    bool is_above_or_same(const TerminalObject& candidate, const TerminalObject& object) const;

private:
    std::map<double, TerminalObjectRef> m_objects;
    // By the TID of a window, the windows made on it (by their TIDs).
    std::unordered_map<double, std::map<double, TerminalObjectRef>> m_made_on;
    std::size_t m_frame_windows = 0;
    mutable std::uint64_t m_walks = 0;
};

/// True for a number that can be a TID: a whole number from 1 up.
bool is_tid(const Value& value);

}  // namespace rt::client
