#pragma once

#include "core/async/CancellationSource.h"
#include "core/async/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <chrono>
#include <memory>

// The injectable source of "now" and of timed waits, so that everything timed can be tested
// with FakeClock in milliseconds.
//
// A Clock is a cheap handle that shares its source: copy it into whatever keeps time, including
// the state of a write or a wait that outlives its owner. Whoever holds a copy keeps the source
// alive, so no holder can outlive the clock it reads.
class Clock {
public:
    // What a clock reads; implemented by the system clock and by the test clocks.
    class Source {
    public:
        virtual ~Source();
        virtual QDateTime Now() const = 0;
        virtual std::chrono::milliseconds TickCount() const = 0;
        virtual std::chrono::milliseconds CoarseTickCount() const;
        virtual std::chrono::milliseconds CoarseTickLag() const;
        virtual QCoro::Task<> Delay(std::chrono::milliseconds delay,
                                    CancellationToken token) const = 0;
    };

    explicit Clock(std::shared_ptr<const Source> source);

    // The current local time.
    QDateTime Now() const { return _source->Now(); }

    // Milliseconds from a fixed point of this clock; never goes back, whatever the wall clock
    // does. For measuring intervals such as throttles.
    std::chrono::milliseconds TickCount() const { return _source->TickCount(); }

    // TickCount for loops that read it on every small step: cheaper, never ahead of TickCount
    // and behind it by at most CoarseTickLag(). By default TickCount itself, without lag.
    std::chrono::milliseconds CoarseTickCount() const { return _source->CoarseTickCount(); }
    std::chrono::milliseconds CoarseTickLag() const { return _source->CoarseTickLag(); }

    // Completes after `delay` of this clock's time, at once for a delay of zero or less. Throws
    // OperationCanceledError if `token` is cancelled first, promptly, without waiting the delay
    // out. Await it on a thread that runs a Qt event loop (the UI thread in the app); it
    // resumes on that thread.
    QCoro::Task<> Delay(std::chrono::milliseconds delay, CancellationToken token = {}) const {
        return _source->Delay(delay, std::move(token));
    }

    // Cancels `target` after `delay` of this clock's time, unless `stop` is cancelled first;
    // completes then, without a failure. The bound of a wait that must not last forever (a
    // request's time-out, the notifications at exit).
    QCoro::Task<> CancelAfterAsync(std::chrono::milliseconds delay, CancellationSource target,
                                   CancellationToken stop) const;

    // The real clock: the system's local time and precise Qt timers.
    static Clock System();

private:
    static QCoro::Task<> CancelAfterAsync(Clock clock, std::chrono::milliseconds delay,
                                          CancellationSource target, CancellationToken stop);

    std::shared_ptr<const Source> _source;
};
