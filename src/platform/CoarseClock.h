#pragma once

#include <chrono>

// A cheap reading of the monotonic clock behind std::chrono::steady_clock, for code that asks
// for the time on every one of many small steps.
class CoarseClock {
public:
    // Never ahead of steady_clock::now(), and behind it by at most Lag().
    static std::chrono::nanoseconds Now();
    static std::chrono::nanoseconds Lag();
};
