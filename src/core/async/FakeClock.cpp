/*
 * Keeps waiting coroutines in a map ordered by due time and resumes them as Advance moves the
 * elapsed time. A delay goes through a Wait awaiter, which registers its cancellation and then
 * schedules itself. Advance and Unschedule compete for the entry under the mutex, and its state
 * decides which of them gets the coroutine resumed.
 */
#include "core/async/FakeClock.h"

#include "core/async/OperationCanceledError.h"

#include <QObject>
#include <coroutine>

struct FakeClock::PendingDelay {
    // New until Schedule files the entry, then Scheduled; it ends as Due or Canceled, and the
    // first of the two wins, so the coroutine is resumed once.
    enum class State { New, Scheduled, Due, Canceled };

    std::coroutine_handle<> awaiting;
    // Lives on the awaiting thread; a cancellation queues the resumption to it.
    std::unique_ptr<QObject> context;
    State state = State::New;
    Key key;

    void PostResume() const {
        QMetaObject::invokeMethod(
            context.get(), [handle = awaiting] { handle.resume(); }, Qt::QueuedConnection);
    }
};

class FakeClock::Wait {
public:
    Wait(FakeClock& clock, std::chrono::milliseconds delay, CancellationToken token)
        : _clock(clock)
        , _delay(delay)
        , _token(std::move(token)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        _pending = std::make_shared<PendingDelay>();
        _pending->awaiting = awaiting;
        _pending->context = std::make_unique<QObject>();
        // Registered before scheduling, so that a token cancelled in between is not missed:
        // Unschedule marks the New entry Canceled, and Schedule then posts the resumption instead
        // of filing it.
        _registration =
            _token.Register([clock = &_clock, pending = _pending] { clock->Unschedule(pending); });
        _clock.Schedule(_pending, _delay);
    }

    void await_resume() {
        _registration.Dispose();
        _pending->context.reset();
        if (_pending->state == PendingDelay::State::Canceled) {
            throw OperationCanceledError();
        }
    }

private:
    FakeClock& _clock;
    std::chrono::milliseconds _delay;
    CancellationToken _token;
    std::shared_ptr<PendingDelay> _pending;
    CancellationRegistration _registration;
};

FakeClock::FakeClock(QDateTime start)
    : _start(std::move(start)) {}

FakeClock::~FakeClock() = default;

QDateTime FakeClock::Now() const {
    std::lock_guard lock(_mutex);
    return _start.addMSecs(_elapsed.count());
}

std::chrono::milliseconds FakeClock::TickCount() const {
    std::lock_guard lock(_mutex);
    return _elapsed;
}

QCoro::Task<> FakeClock::Delay(std::chrono::milliseconds delay, CancellationToken token) {
    token.ThrowIfCancellationRequested();
    if (delay > std::chrono::milliseconds::zero()) {
        co_await Wait(*this, delay, std::move(token));
    }
}

void FakeClock::Advance(std::chrono::milliseconds by) {
    std::unique_lock lock(_mutex);
    const auto target = _elapsed + by;
    // With delays due at 100 and 200 ms, Advance(150) from 0 resumes the first at 100; if that
    // starts a 30 ms delay, it falls due at 130 and runs too. The one at 200 stays.
    while (!_pending.empty() && _pending.begin()->first.first <= target) {
        auto next = _pending.begin();
        std::shared_ptr<PendingDelay> due = next->second;
        _pending.erase(next);
        _elapsed = due->key.first;
        due->state = PendingDelay::State::Due;
        // Released because the resumed coroutine may read the clock or begin another delay, which
        // takes the same mutex.
        lock.unlock();
        due->awaiting.resume();
        lock.lock();
    }
    // A resumed coroutine may itself have advanced the clock beyond this target; time must not go
    // back then.
    _elapsed = std::max(_elapsed, target);
}

int FakeClock::PendingDelays() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_pending.size());
}

void FakeClock::Schedule(const std::shared_ptr<PendingDelay>& pending,
                         std::chrono::milliseconds delay) {
    std::lock_guard lock(_mutex);
    if (pending->state == PendingDelay::State::Canceled) {
        pending->PostResume();
        return;
    }
    // The sequence number keeps delays with equal due times apart as map keys, in starting order.
    pending->key = {_elapsed + delay, _nextSequence++};
    pending->state = PendingDelay::State::Scheduled;
    _pending.emplace(pending->key, pending);
}

void FakeClock::Unschedule(const std::shared_ptr<PendingDelay>& pending) {
    std::lock_guard lock(_mutex);
    switch (pending->state) {
    case PendingDelay::State::New:
        pending->state = PendingDelay::State::Canceled;
        break;
    case PendingDelay::State::Scheduled:
        _pending.erase(pending->key);
        pending->state = PendingDelay::State::Canceled;
        pending->PostResume();
        break;
    case PendingDelay::State::Due:
    case PendingDelay::State::Canceled:
        break;
    }
}
