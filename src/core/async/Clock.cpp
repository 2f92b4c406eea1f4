#include "core/async/Clock.h"

#include "core/async/SystemClock.h"

Clock::~Clock() = default;

std::chrono::milliseconds Clock::CoarseTickCount() const {
    return TickCount();
}

std::chrono::milliseconds Clock::CoarseTickLag() const {
    return std::chrono::milliseconds::zero();
}

Clock& Clock::System() {
    static SystemClock clock;
    return clock;
}
