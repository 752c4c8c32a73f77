#pragma once
/// @file
/// EATMESSAGES: drain this thread's window-message queue.
///
/// The conventions of all the utility functions (text is bytes, positions count from 1, nil
/// takes the default...) are in miscprg.h.

#include "rtserver/runtime/value.h"

namespace rt {

/// Handles every message waiting in this thread's window-message queue and returns nil;
/// never waits. Window procedures of this thread may run inside it.
Value EATMESSAGES();

}  // namespace rt
