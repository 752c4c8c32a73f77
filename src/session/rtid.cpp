/*
 * Maps numbers to objects through one vector shared by the whole process and created on first use.
 * Allocation searches from the start for an empty slot, so freed numbers are reused lowest first,
 * at a cost that rises with the filled slots before them.
 */
#include "session/rtid.h"

#include <cmath>
#include <vector>

namespace rt {

namespace {
constexpr std::size_t kGrowth = 10;

std::vector<ObjectRef>& table()
{
    static std::vector<ObjectRef> slots;
    return slots;
}

// The slot index of a TID that names a slot of the table, or -1.
long slot_of(const Value& tid)
{
    if (!tid.is_number())
        return -1;
    const double n = tid.number();
    if (n < 1 || n != std::floor(n) || n > static_cast<double>(table().size()))
        return -1;
    return static_cast<long>(n) - 1;
}
}  // namespace

double RTIDALLOC(const ObjectRef& object)
{
    auto& slots = table();
    std::size_t index = 0;
    while (index < slots.size() && slots[index])
        ++index;
    // With 10 slots all filled, index ends at 10, the table grows to 20 and the object gets TID
    // 11.
    if (index == slots.size())
        slots.resize(slots.size() + kGrowth);
    slots[index] = object;
    return static_cast<double>(index + 1);
}

ObjectRef GETTIDOBJECT(const Value& tid)
{
    const long slot = slot_of(tid);
    return slot < 0 ? nullptr : table()[static_cast<std::size_t>(slot)];
}

void SETTIDOBJECT(const Value& tid, const ObjectRef& object)
{
    if (!tid.is_number() || tid.number() < 1 || tid.number() != std::floor(tid.number()))
        return;
    // This comes before the cast, so an infinite or huge number reaches neither the conversion nor
    // the resize.
    if (tid.number() > kMaxChosenTid)
        return;
    const auto n = static_cast<std::size_t>(tid.number());
    if (table().size() < n)
        table().resize(n);
    table()[n - 1] = object;
}

void DELTIDOBJECT(const Value& tid)
{
    const long slot = slot_of(tid);
    if (slot >= 0)
        table()[static_cast<std::size_t>(slot)].reset();
}

std::size_t tid_table_length()
{
    return table().size();
}

void reset_tid_table()
{
    table().clear();
    // clear() keeps the capacity, so giving the memory back is requested separately.
    table().shrink_to_fit();
}

}  // namespace rt
