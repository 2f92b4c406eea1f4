#include "platform/CoarseClock.h"

#include <time.h>

namespace {

std::chrono::nanoseconds ToDuration(const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

} // namespace

// The coarse clock is the monotonic clock as of the last timer tick: read without asking the
// hardware, and behind by at most one tick while the system keeps time.
std::chrono::nanoseconds CoarseClock::Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return ToDuration(now);
}

std::chrono::nanoseconds CoarseClock::Lag() {
    static const std::chrono::nanoseconds tick = [] {
        timespec resolution{};
        ::clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
        return ToDuration(resolution);
    }();
    return tick;
}
