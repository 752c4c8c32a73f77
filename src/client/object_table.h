#pragma once
// The terminal's objects by TID, and the turning of flagged message elements back into
// them.
//
// Policy for bad ids from the server: a flagged element that is not the TID of an object
// created on this terminal, and a creation under a TID already in use, are protocol faults.
// The message is refused with a reason that names the element; nothing else changes.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "client/terminal_object.h"
#include "runtime/value.h"

namespace rt::client {

// A refused message: why, in one line.
struct Refusal {
    std::string reason;
};

class ObjectTable {
public:
    ObjectTable() = default;
    // The objects' links to each other go with the table, so that their cycles do too.
    ~ObjectTable();
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;
    ObjectTable(ObjectTable&&) = default;
    ObjectTable& operator=(ObjectTable&&) = default;

    // Creates the object of a creation message (element 2 the new TID, a whole number from
    // 1, plain or flagged; then the creation arguments, objects already resolved).
    [[nodiscard]] std::variant<TerminalObjectRef, Refusal> create(ObjectKind kind,
                                                                  const Array& message);

    // The object under a TID; null when none.
    TerminalObjectRef find(double tid) const;

    // A copy of the message in which every element whose flag bit is set (bit k for element
    // k, 1..31) is the object with that TID.
    [[nodiscard]] std::variant<Array, Refusal> resolve(std::uint32_t flags,
                                                       const Array& message) const;

    // Every object in the order of its TID.
    std::vector<TerminalObjectRef> objects() const;

private:
    std::map<double, TerminalObjectRef> m_objects;
};

// True for a number that can be a TID: a whole number from 1 up.
bool is_tid(const Value& value);

}  // namespace rt::client
