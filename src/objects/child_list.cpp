/*
 * Stores a container's children compactly and rebuilds a four-value row when one is read.
 */
#include "rtserver/objects/child_list.h"

#include "rtserver/objects/robject.h"

namespace rt {

void ChildList::append(std::shared_ptr<RObject> child, const Value& expand_or_label,
                       const Value& reserved1, const Value& reserved2)
{
    std::unique_ptr<const Further> further;
    // Three nils allocate nothing, and operator[] puts them back. append(child, true) reads as
    // (child, true, nil, nil); an explicit false is not nil and is stored.
    if (!expand_or_label.is_nil() || !reserved1.is_nil() || !reserved2.is_nil())
        further = std::make_unique<const Further>(Further{expand_or_label, reserved1, reserved2});
    m_entries.push_back(Entry{std::move(child), std::move(further)});
}

Value ChildList::operator[](std::size_t k) const
{
    const Entry& entry = m_entries[k];
    if (!entry.further)
        return array(entry.child, Value(), Value(), Value());
    const Further& further = *entry.further;
    return array(entry.child, further[0], further[1], further[2]);
}

}  // namespace rt
