#include "token_bucket.h"

#include <algorithm>

namespace web {

TokenBucket::TokenBucket(double burst, double per_second, Clock::time_point now)
    : m_burst(burst), m_per_second(per_second), m_tokens(burst), m_last(now)
{
}

void TokenBucket::refill(Clock::time_point now)
{
    // A clock that seems to go back (a caller's stale time) adds nothing.
    if (now <= m_last)
        return;
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    m_tokens = std::min(m_burst, m_tokens + seconds * m_per_second);
    m_last = now;
}

bool TokenBucket::take(Clock::time_point now)
{
    refill(now);
    if (m_tokens < 1)
        return false;
    m_tokens -= 1;
    return true;
}

double TokenBucket::tokens(Clock::time_point now)
{
    refill(now);
    return m_tokens;
}

}  // namespace web
