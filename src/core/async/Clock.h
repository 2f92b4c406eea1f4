#pragma once

#include "core/async/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <chrono>

// The injectable source of "now" and of timed waits, so that everything timed can be tested
// with FakeClock in milliseconds.
class Clock {
public:
    virtual ~Clock();

    // The current local time.
    virtual QDateTime Now() const = 0;

    // Milliseconds from a fixed point of this clock; never goes back, whatever the wall clock
    // does. For measuring intervals such as throttles.
    virtual std::chrono::milliseconds TickCount() const = 0;

    // TickCount for loops that read it on every small step: cheaper, never ahead of TickCount
    // and behind it by at most CoarseTickLag(). By default TickCount itself, without lag.
    virtual std::chrono::milliseconds CoarseTickCount() const;
    virtual std::chrono::milliseconds CoarseTickLag() const;

    // Completes after `delay` of this clock's time, at once for a delay of zero or less. Throws
    // OperationCanceledError if `token` is cancelled first, promptly, without waiting the delay
    // out. Await it on a thread that runs a Qt event loop (the UI thread in the app); it
    // resumes on that thread.
    virtual QCoro::Task<> Delay(std::chrono::milliseconds delay, CancellationToken token = {}) = 0;

    // The real clock: the system's local time and precise Qt timers.
    static Clock& System();
};
