#pragma once

#include "core/async/Clock.h"
#include "core/base/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>

// The one routine that writes every stored file. The new content goes to "<path>.tmp", which is
// flushed to disk and then moved over the target, so a reader (or a restart after a crash or a
// power cut) finds either the previous complete file or the new complete one.
class DataService {
public:
    static constexpr int MoveAttempts = 3;
    static constexpr std::chrono::milliseconds MoveRetryDelay{100};

    // Serialises `value` with `serialise` on a worker thread and replaces the file at `path`.
    // `value` must stay untouched until the task completes. A file or folder that cannot be
    // written gives a Failure; a serialiser that throws passes its exception on. Either way the
    // target is left as it was and the temporary file is removed. Await it on a thread with a Qt
    // event loop.
    template <typename Value>
    static QCoro::Task<Result<>> SafeWriteJsonAsync(QString path, const Value& value,
                                                    QByteArray (*serialise)(const Value&),
                                                    Clock& clock = Clock::System()) {
        // Named, not written inside the co_await: GCC 12 destroys lambda temporaries of a co_await
        // expression twice.
        std::function<QByteArray()> serialiseValue = [&value, serialise] {
            return serialise(value);
        };
        co_return co_await SafeWriteAsync(std::move(path), std::move(serialiseValue), clock);
    }

    static QCoro::Task<Result<>> SafeWriteAsync(QString path, std::function<QByteArray()> serialise,
                                                Clock& clock = Clock::System());

private:
    static Result<> WriteTemporary(const QString& path, const QString& temporaryPath,
                                   const std::function<QByteArray()>& serialise);
    static Result<> MoveOver(const QString& from, const QString& to);
};
