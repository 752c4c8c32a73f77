#pragma once
// A rate bound: up to `burst` takes at once, then `per_second` a second. Time comes in as a
// parameter, so that tests drive it.
//
//     TokenBucket bucket(100, 50, now);
//     if (!bucket.take(now)) ... refuse

#include "gateway_settings.h"

namespace web {

class TokenBucket {
public:
    // A full bucket at `now`.
    TokenBucket(double burst, double per_second, Clock::time_point now);

    // Takes one token; false (and nothing taken) when the bucket is empty.
    [[nodiscard]] bool take(Clock::time_point now);
    // The tokens there at `now`.
    double tokens(Clock::time_point now);

private:
    void refill(Clock::time_point now);

    double m_burst;
    double m_per_second;
    double m_tokens;
    Clock::time_point m_last;
};

}  // namespace web
