/*
 * Gives objects numeric TIDs and finds them again through a table of slots allocated in chunks.
 * allocate draws on two sources: m_emptied lists slots below m_untouched that were vacated, and
 * from m_untouched upwards it scans for a free one. bind and release feed that list, and entries
 * that have gone stale are dropped at the next allocate. The free functions at the end work on the
 * current session's registry.
 */
#include "rtserver/session/object_registry.h"

#include <cmath>

#include "session/session.h"

namespace rt {

namespace {
constexpr std::size_t kGrowth = 10;
}  // namespace

ObjectRegistry::~ObjectRegistry()
{
    // NOTE: every slot still holds its object during this pass, so no release can free an
    // object that a later step of the loop visits.
    for (std::size_t index = 0; index < m_length; ++index) {
        if (const ObjectRef& object = slot(index))
            object->release_references();
    }
}

long ObjectRegistry::slot_of(const Value& tid) const
{
    if (!tid.is_number())
        return -1;
    const double n = tid.number();
    // With a length of 10, TID 10 gives index 9, while 0, 2.5, 11 and NaN give -1.
    if (n < 1 || n != std::floor(n) || n > static_cast<double>(m_length))
        return -1;
    return static_cast<long>(n) - 1;
}

void ObjectRegistry::grow_to(std::size_t length)
{
    // Chunks are only added, so existing slots keep their address. The length is raised last,
    // which keeps storage behind every index below it even if an allocation throws.
    while (m_chunks.size() * kChunkSlots < length)
        m_chunks.push_back(std::make_unique<ObjectRef[]>(kChunkSlots));
    m_length = length;
}

void ObjectRegistry::note_emptied(std::size_t index)
{
    // Slots from m_untouched upwards need no entry, because the scan in allocate reaches them
    // anyway.
    if (index < m_untouched)
        m_emptied.push(index);
}

double ObjectRegistry::allocate(const ObjectRef& object)
{
    // An entry can be stale: bind may have refilled the slot, or the slot was listed twice and the
    // first entry has been used.
    while (!m_emptied.empty() && slot(m_emptied.top()))
        m_emptied.pop();
    std::size_t index = 0;
    if (!m_emptied.empty()) {
        index = m_emptied.top();
        m_emptied.pop();
    } else {
        // bind may have filled slots ahead of the scan. In an empty table the loop stops at once,
        // the table grows to 10 and the first TID is 1.
        while (m_untouched < m_length && slot(m_untouched))
            ++m_untouched;
        if (m_untouched == m_length)
            grow_to(m_length + kGrowth);
        index = m_untouched++;
    }
    slot(index) = object;
    return static_cast<double>(index + 1);
}

ObjectRef ObjectRegistry::find(const Value& tid) const
{
    const long slot = slot_of(tid);
    return slot < 0 ? nullptr : this->slot(static_cast<std::size_t>(slot));
}

void ObjectRegistry::bind(const Value& tid, const ObjectRef& object)
{
    if (!tid.is_number() || tid.number() < 1 || tid.number() != std::floor(tid.number()))
        return;
    // Infinity passes the whole-number test above and is stopped here, before the conversion to an
    // integer.
    if (tid.number() > kMaxChosenTid)
        return;
    const auto n = static_cast<std::size_t>(tid.number());
    if (m_length < n)
        grow_to(n);
    slot(n - 1) = object;
    // Binding null empties the slot, so it has to be offered for reuse as in release.
    if (!object)
        note_emptied(n - 1);
}

void ObjectRegistry::release(const Value& tid)
{
    const long index = slot_of(tid);
    if (index < 0 || !slot(static_cast<std::size_t>(index)))
        return;
    slot(static_cast<std::size_t>(index)).reset();
    note_emptied(static_cast<std::size_t>(index));
}

double RTIDALLOC(const ObjectRef& object)
{
    return current_session().registry().allocate(object);
}

ObjectRef GETTIDOBJECT(const Value& tid)
{
    return current_session().registry().find(tid);
}

void SETTIDOBJECT(const Value& tid, const ObjectRef& object)
{
    current_session().registry().bind(tid, object);
}

void DELTIDOBJECT(const Value& tid)
{
    current_session().registry().release(tid);
}

}  // namespace rt
