/*
 * Lifts the process's soft limit on open files to its hard limit, then checks whether the result
 * covers what the settings allow, and hands back a text instead of failing when it does not.
 */
#include "descriptor_limit.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace web {

namespace {

// The listener, the signal pipe, the event queue, standard streams, the resolver: a margin.
constexpr rlim_t kOwnDescriptors = 32;

}  // namespace

std::optional<std::string> raise_descriptor_limit(const GatewaySettings& settings)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "the limit on open files cannot be read: " + std::string(std::strerror(errno));
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // A refused raise is not reported by itself: `limit` keeps the old soft value, which the
        // check below then judges.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // With 2000 sessions and 256 pending connections this is 2 * 2000 + 256 + 32 = 4288.
    const rlim_t needed = 2 * static_cast<rlim_t>(settings.max_sessions) +
                          static_cast<rlim_t>(settings.max_pending) + kOwnDescriptors;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        return "the limit on open files is " + std::to_string(limit.rlim_cur) + ", and " +
               std::to_string(settings.max_sessions) + " sessions with " + std::to_string(settings.max_pending) +
               " connections waiting to attach need " + std::to_string(needed) +
               ": lower --max-sessions or raise the hard limit (LimitNOFILE= in a unit, ulimit -Hn)";
    }
    return std::nullopt;
}

}  // namespace web
