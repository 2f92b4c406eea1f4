/*
 * A counting semaphore whose waits suspend a coroutine instead of blocking a thread. The count and
 * a first-in, first-out queue live in a shared Core under one mutex; waits and Releasers hold the
 * Core too, so it can outlive the semaphore. WaitAsync takes a free slot directly or queues a
 * Waiter through Wait, and Release hands the slot to the first in the queue. Release, cancellation
 * and closing may compete for a waiter, and its state decides which one resumes it.
 */
#include "core/async/AsyncSemaphore.h"

#include "core/async/BoundCallback.h"
#include "core/async/OperationCanceledError.h"

#include <QObject>
#include <algorithm>
#include <coroutine>
#include <list>
#include <mutex>
#include <utility>

struct AsyncSemaphore::Waiter {
    // Only a Queued waiter can still change. Granted and Canceled are final, which limits it to
    // one resumption.
    enum class State { New, Queued, Granted, Canceled };

    State state = State::New;
    // Resumes the waiting coroutine on its own thread, once.
    std::shared_ptr<BoundCallback> resume;
};

struct AsyncSemaphore::Core {
    explicit Core(int initialCount)
        : count(std::max(initialCount, 0)) {}

    mutable std::mutex mutex;
    int count;
    bool closed = false;
    // Holds waiters only while the count is 0, since Release raises the count only when the queue
    // is empty.
    std::list<std::shared_ptr<Waiter>> waiters;

    bool TryTake() {
        std::lock_guard lock(mutex);
        if (count > 0 && waiters.empty()) {
            --count;
            return true;
        }
        return false;
    }

    // False when the waiter need not suspend: the slot was taken at once, or the semaphore is
    // gone (the waiter is then cancelled).
    bool Enqueue(const std::shared_ptr<Waiter>& waiter) {
        std::lock_guard lock(mutex);
        if (closed) {
            waiter->state = Waiter::State::Canceled;
            return false;
        }
        // Tested again under the lock: a slot freed since TryTake failed would otherwise stay
        // unused while this waiter slept until the next Release.
        if (count > 0 && waiters.empty()) {
            --count;
            waiter->state = Waiter::State::Granted;
            return false;
        }
        waiter->state = Waiter::State::Queued;
        waiters.push_back(waiter);
        return true;
    }

    // Takes the waiter out of the queue unless it was handed the slot already.
    bool Withdraw(const std::shared_ptr<Waiter>& waiter) {
        std::lock_guard lock(mutex);
        // The slot was granted first, or the semaphore closed; the cancellation then has no
        // effect.
        if (waiter->state != Waiter::State::Queued) {
            return false;
        }
        waiters.remove(waiter);
        waiter->state = Waiter::State::Canceled;
        return true;
    }

    // A handed-over slot does not pass through the count. With count 0 and two waiters, the first
    // two calls wake one each and leave 0; a third makes it 1. Nothing caps the count, so each
    // call must match a taken slot.
    void Release() {
        std::lock_guard lock(mutex);
        if (waiters.empty()) {
            ++count;
            return;
        }
        std::shared_ptr<Waiter> first = std::move(waiters.front());
        waiters.pop_front();
        // Set before the post, so that the resumed coroutine reads the final state.
        first->state = Waiter::State::Granted;
        first->resume->Post();
    }

    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        for (const std::shared_ptr<Waiter>& waiter : waiters) {
            waiter->state = Waiter::State::Canceled;
            waiter->resume->Post();
        }
        waiters.clear();
    }
};

class AsyncSemaphore::Wait {
public:
    Wait(std::shared_ptr<Core> core, CancellationToken token)
        : _core(std::move(core))
        , _token(std::move(token)) {}

    // The decision needs the lock, so it is left to Enqueue in await_suspend.
    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> awaiting) {
        // Created on the waiting thread, which gives the object its affinity to that thread.
        _context = std::make_unique<QObject>();
        _waiter = std::make_shared<Waiter>();
        _waiter->resume = BoundCallback::Create(_context.get(), [awaiting] { awaiting.resume(); });
        if (!_core->Enqueue(_waiter)) {
            // False lets the coroutine go straight on to await_resume, with nothing posted.
            return false;
        }
        // Leaves the queue on the cancelling thread at once, so that a later Release passes it
        // over; only the resumption hops to the waiting thread.
        _registration = _token.Register([core = _core, waiter = _waiter] {
            if (core->Withdraw(waiter)) {
                waiter->resume->Post();
            }
        });
        return true;
    }

    void await_resume() {
        _registration.Dispose();
        _waiter->resume->Drop();
        // Needs no lock, as the state is final by now.
        if (_waiter->state == Waiter::State::Canceled) {
            throw OperationCanceledError();
        }
    }

private:
    std::shared_ptr<Core> _core;
    CancellationToken _token;
    // Lives on the waiting thread; the hand-over and a cancellation resume through it.
    std::unique_ptr<QObject> _context;
    std::shared_ptr<Waiter> _waiter;
    CancellationRegistration _registration;
};

AsyncSemaphore::Releaser& AsyncSemaphore::Releaser::operator=(Releaser&& other) noexcept {
    // Without this test, a self-assignment would give up the slot it holds.
    if (this != &other) {
        Release();
        _core = std::move(other._core);
    }
    return *this;
}

AsyncSemaphore::Releaser::~Releaser() {
    Release();
}

void AsyncSemaphore::Releaser::Release() {
    // The move empties _core, so a second Release or the destructor does nothing.
    if (auto core = std::move(_core)) {
        core->Release();
    }
}

AsyncSemaphore::AsyncSemaphore(int initialCount)
    : _core(std::make_shared<Core>(initialCount)) {}

AsyncSemaphore::~AsyncSemaphore() {
    _core->Close();
}

// Passes the shared core on, so that the suspended coroutine need not reach for the semaphore,
// which may be destroyed meanwhile.
QCoro::Task<> AsyncSemaphore::WaitAsync(CancellationToken token) {
    return WaitAsync(_core, std::move(token));
}

QCoro::Task<AsyncSemaphore::Releaser> AsyncSemaphore::LockAsync(CancellationToken token) {
    return LockAsync(_core, std::move(token));
}

QCoro::Task<> AsyncSemaphore::WaitAsync(std::shared_ptr<Core> core, CancellationToken token) {
    // A cancelled token throws even when a slot is free.
    token.ThrowIfCancellationRequested();
    if (!core->TryTake()) {
        co_await Wait(core, std::move(token));
    }
}

QCoro::Task<AsyncSemaphore::Releaser> AsyncSemaphore::LockAsync(std::shared_ptr<Core> core,
                                                                CancellationToken token) {
    co_await WaitAsync(core, std::move(token));
    // Made only once the slot is held, so a cancelled wait gives nothing back.
    co_return Releaser(std::move(core));
}

void AsyncSemaphore::Release() {
    _core->Release();
}

// A snapshot: other threads may change the count as soon as the lock is let go.
int AsyncSemaphore::CurrentCount() const {
    std::lock_guard lock(_core->mutex);
    return _core->count;
}
