#include "core/async/TaskScope.h"

#include <QtDebug>
#include <atomic>

struct TaskScope::State {
    // Suspends ShutdownAsync until the started tasks have ended.
    class Idle {
    public:
        explicit Idle(State& state)
            : _state(state) {}
        bool await_ready() const noexcept { return _state.running == 0; }
        void await_suspend(std::coroutine_handle<> awaiting) {
            _state.idleWaiters.push_back(awaiting);
        }
        void await_resume() const noexcept {}

    private:
        State& _state;
    };

    CancellationSource closing;
    std::atomic<bool> closed{false};
    int running = 0;
    std::vector<std::coroutine_handle<>> idleWaiters;
};

TaskScope::TaskScope()
    : _state(std::make_shared<State>())
    , _context(std::make_unique<QObject>()) {}

TaskScope::~TaskScope() {
    Close();
}

CancellationToken TaskScope::Token() const {
    return _state->closing.Token();
}

QObject* TaskScope::Context() const {
    return _context.get();
}

bool TaskScope::IsClosed() const {
    return _state->closed.load(std::memory_order_acquire);
}

void TaskScope::Start(QCoro::Task<> task, const char* what) {
    Follow(_state, std::move(task), what);
}

void TaskScope::Close() {
    if (_state->closed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Cancelled first: callbacks bound to the context are then dropped with it, and those bound
    // to the awaiters' own contexts resume their coroutines through the event loop.
    _state->closing.Cancel();
    _context.reset();
}

QCoro::Task<> TaskScope::ShutdownAsync() {
    Close();
    return WaitForStartedTasks(_state);
}

void TaskScope::ThrowIfClosed(const State& state) {
    if (state.closed.load(std::memory_order_acquire)) {
        throw ScopeClosedError();
    }
}

QCoro::Task<> TaskScope::Follow(std::shared_ptr<State> state, QCoro::Task<> task,
                                const char* what) {
    ++state->running;
    try {
        co_await std::move(task);
    } catch (const OperationCanceledError&) {
    } catch (const std::exception& error) {
        qWarning("%s failed: %s", what, error.what());
    } catch (...) {
        qWarning("%s failed", what);
    }
    if (--state->running == 0) {
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(state->idleWaiters);
        for (std::coroutine_handle<> waiter : waiters) {
            waiter.resume();
        }
    }
}

QCoro::Task<> TaskScope::WaitForStartedTasks(std::shared_ptr<State> state) {
    co_await State::Idle(*state);
}
