#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs blocking file work on the shared thread pool. The awaiting coroutine resumes on its own
// thread, which must run a Qt event loop (the UI thread in the app); an exception thrown by the
// work is rethrown there. The result may be move-only.
class BlockingWork {
public:
    template <typename Fn>
    static QCoro::Task<std::invoke_result_t<Fn>> RunAsync(Fn fn) {
        using Result = std::invoke_result_t<Fn>;
        struct Outcome {
            std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
            std::exception_ptr error;
        };
        auto outcome = std::make_shared<Outcome>();
        auto work = std::make_shared<Fn>(std::move(fn));
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> finished = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([outcome, work, promise] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    (*work)();
                } else {
                    outcome->value.emplace((*work)());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            promise->finish();
        });
        co_await finished;
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        if constexpr (!std::is_void_v<Result>) {
            co_return std::move(*outcome->value);
        }
    }
};
