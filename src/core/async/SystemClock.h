/*
 * Supplies a Clock with the local date and time, steady and coarse tick counts in whole
 * milliseconds, and cancellable waits on timers.
 */
#pragma once

#include "core/async/Clock.h"

// The real clock behind Clock::System().
class SystemClock : public Clock::Source {
public:
    QDateTime Now() const override;
    std::chrono::milliseconds TickCount() const override;
    std::chrono::milliseconds CoarseTickCount() const override;
    std::chrono::milliseconds CoarseTickLag() const override;
    QCoro::Task<> Delay(std::chrono::milliseconds delay, CancellationToken token) const override;
};
