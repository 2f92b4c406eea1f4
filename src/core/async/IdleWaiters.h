#pragma once

#include <coroutine>
#include <utility>
#include <vector>

// The coroutines waiting for something to fall idle (the started tasks of a TaskScope, the runs
// of a Debouncer); its owner resumes them together when it does. Used on one thread. The
// owner's state, which holds the waiters, must outlive their wait: keep it in the shared state
// that the waiting coroutine holds.
class IdleWaiters {
public:
    class Awaiter {
    public:
        Awaiter(IdleWaiters& waiters, bool isIdle)
            : _waiters(waiters)
            , _isIdle(isIdle) {}
        bool await_ready() const noexcept { return _isIdle; }
        void await_suspend(std::coroutine_handle<> awaiting) {
            _waiters._waiting.push_back(awaiting);
        }
        void await_resume() const noexcept {}

    private:
        IdleWaiters& _waiters;
        bool _isIdle;
    };

    // Suspends the awaiting coroutine until ResumeAll, unless `isIdle` already.
    Awaiter UntilIdle(bool isIdle) { return Awaiter(*this, isIdle); }

    // Resumes every coroutine waiting now, in the order they came; one that waits again while
    // they resume waits for the next call.
    void ResumeAll() {
        std::vector<std::coroutine_handle<>> waiting = std::exchange(_waiting, {});
        for (std::coroutine_handle<> awaiting : waiting) {
            awaiting.resume();
        }
    }

private:
    std::vector<std::coroutine_handle<>> _waiting;
};
