/*
 * Keeps a virtual time and a map of suspended coroutines ordered by due time. Delay reaches
 * DelayAsync, whose Wait enters the coroutine in the map; Advance later takes it out and resumes
 * it directly, while a cancellation or the end of the clock resumes it through a posted callback
 * and makes it throw. Clock copies and waiting coroutines share one Core, whose mutex guards the
 * time, the sequence and the map.
 */
#include "support/FakeClock.h"

#include "core/async/BoundCallback.h"
#include "core/async/OperationCanceledError.h"

#include <QObject>
#include <coroutine>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

struct FakeClock::PendingDelay {
    // Leaves Scheduled once, in the same locked step that takes the delay out of the map, so
    // Advance, a cancellation and End cannot each resume the same coroutine.
    enum class State { Scheduled, Due, Canceled };
    using Key = std::pair<std::chrono::milliseconds, std::uint64_t>;

    std::coroutine_handle<> awaiting;
    // Resumes a cancelled delay on its own thread.
    std::shared_ptr<BoundCallback> resumeCanceled;
    State state = State::Scheduled;
    // Due time, then starting order. Two delays of 100 ms begun at time 0 get {100, 0} and {100,
    // 1}, so they stay distinct and the earlier one runs first.
    Key key;
};

struct FakeClock::Core : Clock::Source, std::enable_shared_from_this<Core> {
    explicit Core(QDateTime start)
        : start(std::move(start)) {}

    QDateTime Now() const override {
        std::lock_guard lock(mutex);
        return start.addMSecs(elapsed.count());
    }

    std::chrono::milliseconds TickCount() const override {
        std::lock_guard lock(mutex);
        return elapsed;
    }

    QCoro::Task<> Delay(std::chrono::milliseconds delay, CancellationToken token) const override {
        // The coroutine owns a share of the core, so the core outlives a destroyed clock while a
        // delay is unfinished. The const is cast away because scheduling changes the map.
        return DelayAsync(std::const_pointer_cast<Core>(shared_from_this()), delay,
                          std::move(token));
    }

    static QCoro::Task<> DelayAsync(std::shared_ptr<Core> core, std::chrono::milliseconds delay,
                                    CancellationToken token);

    const QDateTime start;
    mutable std::mutex mutex;
    std::chrono::milliseconds elapsed{0};
    std::uint64_t nextSequence = 0;
    std::map<PendingDelay::Key, std::shared_ptr<PendingDelay>> pending;
    // Set once the test's clock is gone: no delay can fall due any more.
    bool ended = false;

    // False, leaving `delay` unscheduled, once the clock has ended.
    bool Schedule(const std::shared_ptr<PendingDelay>& delay, std::chrono::milliseconds after) {
        std::lock_guard lock(mutex);
        if (ended) {
            return false;
        }
        delay->key = {elapsed + after, nextSequence++};
        pending.emplace(delay->key, delay);
        return true;
    }

    // True when the delay was still pending and is now cancelled.
    bool Unschedule(const std::shared_ptr<PendingDelay>& delay) {
        std::lock_guard lock(mutex);
        // Advance or End may have taken the delay already; the cancellation then changes nothing,
        // and a delay that fell due completes normally.
        if (delay->state != PendingDelay::State::Scheduled) {
            return false;
        }
        pending.erase(delay->key);
        delay->state = PendingDelay::State::Canceled;
        return true;
    }

    void End() {
        std::lock_guard lock(mutex);
        ended = true;
        for (auto& [key, delay] : pending) {
            delay->state = PendingDelay::State::Canceled;
            // Posted, not resumed here: a coroutine running under this lock would block on the
            // mutex as soon as it read the time.
            delay->resumeCanceled->Post();
        }
        pending.clear();
    }
};

class FakeClock::Wait {
public:
    Wait(std::shared_ptr<Core> core, std::chrono::milliseconds delay, CancellationToken token)
        : _core(std::move(core))
        , _delay(delay)
        , _token(std::move(token)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> awaiting) {
        // Created in the awaiting thread, so this object belongs to that thread and the callback
        // bound to it resumes the coroutine there.
        _context = std::make_unique<QObject>();
        _pending = std::make_shared<PendingDelay>();
        _pending->awaiting = awaiting;
        _pending->resumeCanceled =
            BoundCallback::Create(_context.get(), [awaiting] { awaiting.resume(); });
        // Returning false continues the coroutine without suspending it; await_resume then finds
        // Canceled and throws.
        if (!_core->Schedule(_pending, _delay)) {
            _pending->state = PendingDelay::State::Canceled;
            return false;
        }
        // Leaves the pending delays on the cancelling thread at once; only the resumption hops
        // to the awaiting thread.
        _registration = _token.Register([core = _core, pending = _pending] {
            if (core->Unschedule(pending)) {
                pending->resumeCanceled->Post();
            }
        });
        return true;
    }

    void await_resume() {
        // The coroutine is about to move past this wait, so neither the token nor the callback may
        // keep a way to resume its handle.
        _registration.Dispose();
        _pending->resumeCanceled->Drop();
        if (_pending->state == PendingDelay::State::Canceled) {
            throw OperationCanceledError();
        }
    }

private:
    std::shared_ptr<Core> _core;
    std::chrono::milliseconds _delay;
    CancellationToken _token;
    // Lives on the awaiting thread; a cancellation resumes through it.
    std::unique_ptr<QObject> _context;
    std::shared_ptr<PendingDelay> _pending;
    CancellationRegistration _registration;
};

FakeClock::FakeClock(QDateTime start)
    : FakeClock(std::make_shared<Core>(std::move(start))) {}

// The base takes its copy of the pointer before the member moves it, as bases are initialised
// first.
FakeClock::FakeClock(std::shared_ptr<Core> core)
    : Clock(core)
    , _core(std::move(core)) {}

FakeClock::~FakeClock() {
    // Copies of the clock may keep the core alive, so it has to be told that time stops here.
    _core->End();
}

QCoro::Task<> FakeClock::Core::DelayAsync(std::shared_ptr<Core> core,
                                          std::chrono::milliseconds delay,
                                          CancellationToken token) {
    // Checked first, so a cancelled token throws even for a zero delay. Otherwise a zero or
    // negative delay finishes at once, without entering the map.
    token.ThrowIfCancellationRequested();
    if (delay > std::chrono::milliseconds::zero()) {
        co_await Wait(std::move(core), delay, std::move(token));
    }
}

void FakeClock::Advance(std::chrono::milliseconds by) {
    std::unique_lock lock(_core->mutex);
    const auto target = _core->elapsed + by;
    auto& pending = _core->pending;
    // With delays due at 100 and 300, Advance(250) from 0 resumes the first at time 100 and stops
    // at 250, leaving the second pending.
    while (!pending.empty() && pending.begin()->first.first <= target) {
        auto next = pending.begin();
        std::shared_ptr<PendingDelay> due = next->second;
        pending.erase(next);
        _core->elapsed = due->key.first;
        due->state = PendingDelay::State::Due;
        // The resumed coroutine may read the time or start another delay, and both lock this
        // mutex. The map can change meanwhile, so the loop looks up its first entry afresh each
        // round.
        lock.unlock();
        due->awaiting.resume();
        lock.lock();
    }
    // A resumed coroutine may itself have called Advance and gone beyond this target; time must
    // not move back.
    _core->elapsed = std::max(_core->elapsed, target);
}

int FakeClock::PendingDelays() const {
    std::lock_guard lock(_core->mutex);
    return static_cast<int>(_core->pending.size());
}
