#include "platform/CoarseClock.h"

// The system's tick counts run on another base than steady_clock (the performance counter),
// which is cheap to read here; it is used as it is.
std::chrono::nanoseconds CoarseClock::Now() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

std::chrono::nanoseconds CoarseClock::Lag() {
    return std::chrono::nanoseconds::zero();
}
