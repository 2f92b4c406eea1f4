/*
 * Provides the default coarse ticks, equal to the precise count with zero lag, and the delayed
 * cancelling of a source.
 */
#include "core/async/Clock.h"

#include "core/async/OperationCanceledError.h"

Clock::Source::~Source() = default;

std::chrono::milliseconds Clock::Source::CoarseTickCount() const {
    return TickCount();
}

std::chrono::milliseconds Clock::Source::CoarseTickLag() const {
    return std::chrono::milliseconds::zero();
}

Clock::Clock(std::shared_ptr<const Source> source)
    : _source(std::move(source)) {}

QCoro::Task<> Clock::CancelAfterAsync(std::chrono::milliseconds delay, CancellationSource target,
                                      CancellationToken stop) const {
    // The static coroutine keeps its own copy of the clock in its frame, so this handle may go
    // away during the delay.
    return CancelAfterAsync(*this, delay, std::move(target), std::move(stop));
}

QCoro::Task<> Clock::CancelAfterAsync(Clock clock, std::chrono::milliseconds delay,
                                      CancellationSource target, CancellationToken stop) {
    try {
        co_await clock.Delay(delay, stop);
    } catch (const OperationCanceledError&) {
        co_return;
    }
    // Outside the try, so an OperationCanceledError thrown by a target's callback is not mistaken
    // for a stop.
    target.Cancel();
}
