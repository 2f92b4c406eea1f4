#include "core/async/Clock.h"

#include "core/async/SystemClock.h"

Clock::Source::~Source() = default;

std::chrono::milliseconds Clock::Source::CoarseTickCount() const {
    return TickCount();
}

std::chrono::milliseconds Clock::Source::CoarseTickLag() const {
    return std::chrono::milliseconds::zero();
}

Clock::Clock(std::shared_ptr<const Source> source)
    : _source(std::move(source)) {}

Clock Clock::System() {
    static const Clock clock(std::make_shared<SystemClock>());
    return clock;
}
