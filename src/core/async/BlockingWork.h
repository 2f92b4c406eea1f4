#pragma once

#include "core/async/BoundCallback.h"
#include "core/async/CancellationToken.h"
#include "core/async/OperationCanceledError.h"
#include "core/async/WorkerPool.h"

#include <QCoroTask>
#include <QObject>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// Runs SHORT blocking file work (read or replace one stored file, export a CSV) on the shared
// WorkerPool and resumes the awaiting coroutine on its own thread, which must run a Qt event
// loop (the UI thread in the app). An exception thrown by the work is rethrown there; the
// result may be move-only.
//
// Not for long or open-ended work: the pool has as many threads as cores, and one held for a
// whole run (reading robocopy's output until it exits) starves every save on a 2-core machine.
// Such a reader owns a thread of its own (a QThread started for the run, or the process's
// signals on the UI thread), hands each line back through Dispatcher::Post or a BoundCallback,
// stops when its cancellation token fires, and is joined when the run ends.
class BlockingWork {
public:
    // The coroutine resumes only after the work has ended, so `work` may borrow from the
    // awaiting coroutine's frame.
    template <typename Fn>
    static QCoro::Task<std::invoke_result_t<Fn>> RunAsync(Fn work) {
        return RunAsync(nullptr, CancellationToken(), std::move(work));
    }

    // The coroutine resumes with OperationCanceledError as soon as `token` is cancelled or
    // `context` (an object of the awaiting thread, may be null) is destroyed, whichever comes
    // before the work ends; the work still runs to its end on the pool and its result is
    // dropped. So `work` must own everything it uses: capture by value.
    template <typename Fn>
    static QCoro::Task<std::invoke_result_t<Fn>> RunAsync(QObject* context, CancellationToken token,
                                                          Fn work);

    // As RunAsync with a token, for short work that may nevertheless hang without end, such as
    // listing a folder on a share that stopped answering: it runs on a thread of its own that
    // nobody joins, so a hung call holds no pool thread and never keeps the process from
    // exiting, while the wait ends as soon as `token` fires.
    template <typename Fn>
    static QCoro::Task<std::invoke_result_t<Fn>> RunDetachedAsync(QObject* context,
                                                                  CancellationToken token, Fn work);

private:
    template <typename Result>
    struct Job {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr error;
        std::atomic<bool> done{false};
        // Resumes the awaiting coroutine on its thread, once: when the work ends or the wait
        // is abandoned, whichever is first.
        std::shared_ptr<BoundCallback> resume;
    };

    enum class Thread { Pool, Detached };

    template <typename Fn>
    class Wait;
};

template <typename Fn>
class BlockingWork::Wait {
public:
    using Result = std::invoke_result_t<Fn>;

    Wait(QObject* context, CancellationToken token, Fn work, Thread thread)
        : _context(context)
        , _token(std::move(token))
        , _work(std::make_shared<Fn>(std::move(work)))
        , _thread(thread) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        _receiver = std::make_unique<QObject>();
        _job = std::make_shared<Job<Result>>();
        _job->resume = BoundCallback::Create(_receiver.get(), [awaiting] { awaiting.resume(); });
        auto abandon = [job = _job] { job->resume->Post(); };
        if (_context) {
            QObject::connect(_context, &QObject::destroyed, _receiver.get(), abandon);
        }
        _registration = _token.Register(abandon);
        auto run = [job = _job, work = std::move(_work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    (*work)();
                } else {
                    job->value.emplace((*work)());
                }
            } catch (...) {
                job->error = std::current_exception();
            }
            // What the work owns goes before the coroutine hears of the end.
            work.reset();
            job->done.store(true, std::memory_order_release);
            job->resume->Post();
        };
        if (_thread == Thread::Detached) {
            std::thread(std::move(run)).detach();
        } else {
            WorkerPool::Shared().Start(std::move(run));
        }
    }

    Result await_resume() {
        _registration.Dispose();
        _job->resume->Drop();
        if (!_job->done.load(std::memory_order_acquire)) {
            throw OperationCanceledError();
        }
        if (_job->error) {
            std::rethrow_exception(_job->error);
        }
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*_job->value);
        }
    }

private:
    QObject* _context;
    CancellationToken _token;
    std::shared_ptr<Fn> _work;
    Thread _thread;
    std::unique_ptr<QObject> _receiver;
    std::shared_ptr<Job<Result>> _job;
    CancellationRegistration _registration;
};

template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> BlockingWork::RunAsync(QObject* context,
                                                             CancellationToken token, Fn work) {
    token.ThrowIfCancellationRequested();
    co_return co_await Wait<Fn>(context, std::move(token), std::move(work), Thread::Pool);
}

template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn>>
BlockingWork::RunDetachedAsync(QObject* context, CancellationToken token, Fn work) {
    token.ThrowIfCancellationRequested();
    co_return co_await Wait<Fn>(context, std::move(token), std::move(work), Thread::Detached);
}
