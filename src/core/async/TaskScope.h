#pragma once

#include "core/async/CancellationSource.h"
#include "core/async/OperationCanceledError.h"

#include <QCoroTask>
#include <QObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

// Thrown into a coroutine whose owner has gone while it was suspended.
class ScopeClosedError : public OperationCanceledError {
public:
    const char* what() const noexcept override { return "The owner of the operation is gone."; }
};

// The coroutines of one long-lived object. The owner keeps a TaskScope as its LAST member, so
// that it closes first when the owner is destroyed, and routes every await of its own
// coroutines through it:
//
//     StoredData data = co_await _tasks.Guard(_jobStore->LoadDataAsync());
//     Apply(std::move(data)); // runs only while the owner lives
//
// Guard hands the result over only while the scope is open; once the owner is gone it throws
// ScopeClosedError instead, so the code after the await, which uses the owner, never runs on a
// dead object. A handler in the owner's coroutine that catches OperationCanceledError or
// anything broader lets ScopeClosedError pass first (`catch (const ScopeClosedError&) { throw; }`):
// it, too, would run on a dead object. Closing the scope also cancels Token(), which the owner
// passes to what it awaits, so that suspended coroutines end promptly rather than when their work
// is done. What must outlive the owner (a write that has begun) goes into shared state that the
// coroutine holds, never into the owner.
//
// Used on the owner's thread; Token() may be handed to any thread.
class TaskScope {
public:
    TaskScope();
    // Closes the scope.
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // Cancelled when the scope closes.
    CancellationToken Token() const;
    // An object on the owner's thread that is destroyed when the scope closes: a context for
    // CancellationToken::Register, BlockingWork and signal connections of the coroutines.
    QObject* Context() const;

    // Awaits `task` on behalf of the owner: yields its result, or rethrows its failure, while
    // the scope is open; throws ScopeClosedError once it has closed meanwhile.
    template <typename T>
    QCoro::Task<T> Guard(QCoro::Task<T> task) const {
        return Guarded(_state, std::move(task));
    }

    // Starts `task` and returns at once; the scope follows it. Cancellation ends it quietly;
    // another failure is reported on the debug trace with `what` as its subject, since nobody
    // awaits it.
    void Start(QCoro::Task<> task, const char* what = "A task");

    // Closes the scope: cancels Token(), fails later Guard awaits and drops Context(). Started
    // tasks go on to their end, which the cancellation makes prompt. Idempotent.
    void Close();
    // Closes the scope and completes when every task it started has ended.
    QCoro::Task<> ShutdownAsync();

private:
    struct State;

    template <typename T>
    static QCoro::Task<T> Guarded(std::shared_ptr<const State> state, QCoro::Task<T> task);
    static void ThrowIfClosed(const State& state);
    static QCoro::Task<> Follow(std::shared_ptr<State> state, QCoro::Task<> task, const char* what);
    static QCoro::Task<> WaitForStartedTasks(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
    std::unique_ptr<QObject> _context;
};

template <typename T>
QCoro::Task<T> TaskScope::Guarded(std::shared_ptr<const State> state, QCoro::Task<T> task) {
    // A failure of the awaited work after the scope closed is a cancellation to the owner: its
    // handler would run on a dead object.
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            ThrowIfClosed(*state);
            co_return;
        } else {
            T result = co_await std::move(task);
            ThrowIfClosed(*state);
            co_return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    ThrowIfClosed(*state);
    std::rethrow_exception(failure);
}
