#include "transport/peer_timeout.h"

#include <algorithm>

namespace rt {

platform::sockets::PeerTimeout peer_timeout(int seconds)
{
    platform::sockets::PeerTimeout plan;
    plan.idle_seconds = std::clamp(seconds / 2, 1, kMaxKeepAliveSeconds);
    const int probing = std::max(seconds - plan.idle_seconds, 0);
    plan.interval_seconds = std::clamp(probing / kPeerTimeoutProbes, 1, kMaxKeepAliveSeconds);
    plan.probes = std::clamp(probing / plan.interval_seconds, 1, kPeerTimeoutProbes);
    plan.unacknowledged_ms = seconds * 1000;
    return plan;
}

}  // namespace rt
