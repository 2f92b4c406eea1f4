#include "core/async/Debouncer.h"

#include "core/async/CancellationSource.h"
#include "core/async/IdleWaiters.h"
#include "core/async/OperationCanceledError.h"
#include "core/async/ThreadHandOver.h"

#include <QObject>
#include <QThread>
#include <optional>

// Shared with the coroutines of the debouncer, which keep it alive until they end.
struct Debouncer::State : std::enable_shared_from_this<Debouncer::State> {
    State(Clock clock, std::chrono::milliseconds delay, std::function<QCoro::Task<>()> action)
        : clock(clock)
        , delay(delay)
        , action(std::move(action)) {}

    Clock clock;
    const std::chrono::milliseconds delay;
    const std::function<QCoro::Task<>()> action;
    // Receives the requests made on other threads.
    QObject context;

    std::optional<CancellationSource> wait;
    // Counts the waits, so that one that ran out can tell whether a newer one replaced it.
    quint64 generation = 0;
    // A run is due but waits for the running action.
    bool due = false;
    // The owner is gone: its action may use it, so no further run starts.
    bool ended = false;
    bool running = false;
    // FlushAsync waiting for the running action and the runs due after it.
    IdleWaiters idle;

    void Request() {
        if (ended) {
            return;
        }
        CancelWait();
        wait.emplace();
        // Not awaited: the state holds the wait's cancellation, which the next request and the
        // debouncer's end use to end it.
        static_cast<void>(WaitThenRun(shared_from_this(), ++generation, wait->Token()));
    }

    void CancelWait() {
        if (wait) {
            CancellationSource canceled = *wait;
            wait.reset();
            ++generation;
            canceled.Cancel();
        }
    }

    static QCoro::Task<> WaitThenRun(std::shared_ptr<State> self, quint64 generation,
                                     CancellationToken token) {
        try {
            co_await self->clock.Delay(self->delay, token);
        } catch (const OperationCanceledError&) {
            co_return;
        }
        if (self->generation != generation) {
            co_return;
        }
        self->wait.reset();
        self->due = true;
        co_await Drain(self);
    }

    // Runs the action as long as a run is due, then resumes the FlushAsync callers. Returns at
    // once when the action is already running: that loop picks up the due run.
    static QCoro::Task<> Drain(std::shared_ptr<State> self) {
        if (self->running) {
            co_return;
        }
        self->running = true;
        while (self->due && !self->ended) {
            self->due = false;
            co_await RunActionSilently(self->action);
        }
        self->running = false;
        self->idle.ResumeAll();
    }

    // The one place where the action's failures are dropped.
    static QCoro::Task<> RunActionSilently(std::function<QCoro::Task<>()> action) {
        try {
            co_await action();
        } catch (...) {
        }
    }
};

Debouncer::Debouncer(Clock clock, std::chrono::milliseconds delay,
                     std::function<QCoro::Task<>()> action)
    : _state(std::make_shared<State>(clock, delay, std::move(action))) {}

Debouncer::~Debouncer() {
    _state->ended = true;
    _state->due = false;
    _state->CancelWait();
}

void Debouncer::Request() {
    if (QThread::currentThread() == _state->context.thread()) {
        _state->Request();
        return;
    }
    const auto request = [weak = std::weak_ptr<State>(_state)] {
        if (auto state = weak.lock()) {
            state->Request();
        }
    };
    ThreadHandOver::IntoQueue([&] {
        QMetaObject::invokeMethod(&_state->context, ThreadHandOver::Posted(request),
                                  Qt::QueuedConnection);
    });
}

bool Debouncer::IsPending() const {
    return _state->wait.has_value() || _state->due;
}

bool Debouncer::IsRunning() const {
    return _state->running;
}

QCoro::Task<> Debouncer::FlushAsync() {
    return FlushAsync(_state);
}

QCoro::Task<> Debouncer::FlushAsync(std::shared_ptr<State> state) {
    if (state->wait) {
        state->CancelWait();
        state->due = true;
    }
    if (state->running) {
        co_await state->idle.UntilIdle(!state->running);
    } else if (state->due) {
        co_await State::Drain(state);
    }
}
