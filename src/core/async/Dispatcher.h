#pragma once

#include "core/async/OperationCanceledError.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>
#include <coroutine>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

// Background actions are posted below Qt's normal event priority: they run after every pending
// Default action and every other event posted at normal priority.
enum class DispatcherPriority { Default, Background };

// Runs actions on one thread through its Qt event loop, the UI thread for Ui(). Actions of one
// priority run in the order in which they were posted.
class Dispatcher {
public:
    // The dispatcher of the QCoreApplication's thread. Needs the application object; once that
    // is being destroyed, actions still queued are dropped and later ones are ignored.
    static Dispatcher& Ui();

    // Posts to the thread that `threadContext` lives in at this moment. Destroying the context
    // drops what is still queued and makes the dispatcher ignore later actions.
    explicit Dispatcher(QObject* threadContext);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Queues `action` and returns at once; callable from any thread. An exception escaping the
    // action is reported as a critical message and goes no further.
    void Post(std::function<void()> action,
              DispatcherPriority priority = DispatcherPriority::Default);

    // Runs `fn` on the dispatcher's thread and yields its result (or rethrows its exception).
    // On the dispatcher's thread, `fn` is queued behind the actions already posted at Default
    // priority and the awaiting coroutine resumes there afterwards. From any other thread, the
    // calling thread blocks until `fn` has run, and the awaiting coroutine goes on on the calling
    // thread: a coroutine is never moved to another thread, because a QCoro task that completes
    // on a thread other than its awaiter's can lose the awaiter. So never invoke from a thread
    // that the dispatcher's thread waits for, nor while holding a lock that thread may take
    // (post instead, or release the lock first). Throws OperationCanceledError when the
    // dispatcher is gone before `fn` ran.
    template <typename Fn>
    auto Invoke(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>;

    // True when called on the dispatcher's thread.
    bool CheckAccess() const;

private:
    class Receiver;
    class QueuedTurn;

    bool TryPost(std::function<void()> action, DispatcherPriority priority);
    void Detach();
    static void DetachUi();

    template <typename R, typename Fn>
    R InvokeAndWait(Fn fn);

    QThread* const _thread;
    mutable std::mutex _mutex;
    Receiver* _receiver = nullptr;
    QMetaObject::Connection _contextWatch;
};

// Suspends the awaiting coroutine until the dispatcher's event loop reaches the end of the
// Default queue as it is now; resumes it there.
class Dispatcher::QueuedTurn {
public:
    explicit QueuedTurn(Dispatcher& dispatcher)
        : _dispatcher(dispatcher) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> awaiting) {
        _abandoned =
            !_dispatcher.TryPost([awaiting] { awaiting.resume(); }, DispatcherPriority::Default);
        return !_abandoned;
    }

    void await_resume() const {
        if (_abandoned) {
            throw OperationCanceledError();
        }
    }

private:
    Dispatcher& _dispatcher;
    bool _abandoned = false;
};

template <typename R, typename Fn>
R Dispatcher::InvokeAndWait(Fn fn) {
    // Dropping the queued task unrun (the dispatcher went away) breaks the promise.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> result = task->get_future();
    if (!TryPost([task] { (*task)(); }, DispatcherPriority::Default)) {
        throw OperationCanceledError();
    }
    task.reset();
    try {
        return result.get();
    } catch (const std::future_error& error) {
        if (error.code() == std::future_errc::broken_promise) {
            throw OperationCanceledError();
        }
        throw;
    }
}

template <typename Fn>
auto Dispatcher::Invoke(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    if (CheckAccess()) {
        co_await QueuedTurn(*this);
        if constexpr (std::is_void_v<R>) {
            fn();
        } else {
            co_return fn();
        }
    } else {
        if constexpr (std::is_void_v<R>) {
            InvokeAndWait<R>(std::move(fn));
        } else {
            co_return InvokeAndWait<R>(std::move(fn));
        }
    }
}
