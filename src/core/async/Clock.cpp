#include "core/async/Clock.h"

#include "core/async/SystemClock.h"

Clock::~Clock() = default;

Clock& Clock::System() {
    static SystemClock clock;
    return clock;
}
