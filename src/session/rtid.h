#pragma once
// The object registry: TIDs are positions in one process-wide table of slots, counted from
// 1. The table holds its objects, so a registered object lives as long as its slot.
//
// TIDs outside the table (below 1, beyond its length, not whole, or before the table
// exists) give nothing and change nothing; only SETTIDOBJECT lengthens the table, up to
// kMaxChosenTid.

#include <cstddef>

#include "runtime/value.h"

namespace rt {

// Binds the object to the lowest empty slot, growing the table by 10 slots when none is
// empty, and returns that TID.
double RTIDALLOC(const ObjectRef& object);
// The object in that slot, or null.
ObjectRef GETTIDOBJECT(const Value& tid);
// A TID chosen by the caller may lengthen the table this far, but not further: a huge
// number must not take gigabytes.
inline constexpr double kMaxChosenTid = 1 << 24;

// Binds an object to a chosen TID, growing the table to exactly that length if needed.
void SETTIDOBJECT(const Value& tid, const ObjectRef& object);
// Empties the slot; the table never shrinks.
void DELTIDOBJECT(const Value& tid);

// The table's current length (0 before its first use).
std::size_t tid_table_length();
// Forgets the whole table; for tests that need a fresh process state.
void reset_tid_table();

}  // namespace rt
