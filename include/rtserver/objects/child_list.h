#pragma once
/// @file
/// The record of what was added to a container (RLayout::aChild): one entry per Add, in call
/// order, each read as a fresh array of four Values (the child, then Add's second, third and
/// fourth argument, absent ones nil):
///
///     rt::Value entry = row->aChild[0];   // [child, expand_or_label, reserved1, reserved2]
///
/// NOTE: an entry is stored as the child plus, only when one of them is not nil, the three
/// further arguments. Most children are added with the child alone, and a container of
/// thousands of buttons then costs 24 bytes an entry instead of an array of four Values
/// (more than 200 bytes). Reading an entry builds its array anew, so writing into that array
/// does not change the record.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "rtserver/runtime/value.h"

namespace rt {

class RObject;

/// The children of a container with the further arguments each was added with.
class ChildList {
public:
    /// Appends the entry (child, expand_or_label, reserved1, reserved2).
    void append(std::shared_ptr<RObject> child, const Value& expand_or_label,
                const Value& reserved1, const Value& reserved2);

    /// The number of entries.
    std::size_t size() const { return m_entries.size(); }
    /// True when nothing has been added.
    bool empty() const { return m_entries.empty(); }
    /// Entry k, counted from 0, as [child, expand_or_label, reserved1, reserved2]; k must be
    /// below size().
    Value operator[](std::size_t k) const;
    /// Lets go of every entry (and so of the children).
    void clear() { m_entries.clear(); }

private:
    using Further = std::array<Value, 3>;
    struct Entry {
        std::shared_ptr<RObject> child;
        std::unique_ptr<const Further> further;  // null when all three are nil
    };

    std::vector<Entry> m_entries;
};

}  // namespace rt
