#include "core/async/TaskScope.h"

#include "core/async/IdleWaiters.h"

#include <QtDebug>
#include <atomic>

struct TaskScope::State {
    CancellationSource closing;
    std::atomic<bool> closed{false};
    int running = 0;
    // ShutdownAsync waiting for the started tasks to end.
    IdleWaiters idle;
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

void TaskScope::Start(QCoro::Task<> task, const char* what) {
    // The one place where a task goes on without an awaiter: the scope counts it, and
    // ShutdownAsync waits for it.
    static_cast<void>(Follow(_state, std::move(task), what));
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
        state->idle.ResumeAll();
    }
}

QCoro::Task<> TaskScope::WaitForStartedTasks(std::shared_ptr<State> state) {
    co_await state->idle.UntilIdle(state->running == 0);
}
