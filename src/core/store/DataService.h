#pragma once

#include "core/async/Clock.h"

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
    // `value` must stay untouched until the task completes. Failures are thrown to the awaiting
    // caller as DataWriteError (or the serialiser's own exception); the target is then left as
    // it was and the temporary file is removed. Await it on a thread with a Qt event loop.
    template <typename Value>
    static QCoro::Task<> SafeWriteJsonAsync(QString path, const Value& value,
                                            QByteArray (*serialise)(const Value&),
                                            Clock& clock = Clock::System()) {
        // Named, not written inside the co_await: GCC 12 destroys lambda temporaries of a co_await
        // expression twice.
        std::function<QByteArray()> serialiseValue = [&value, serialise] {
            return serialise(value);
        };
        co_await SafeWriteAsync(std::move(path), std::move(serialiseValue), clock);
    }

    static QCoro::Task<> SafeWriteAsync(QString path, std::function<QByteArray()> serialise,
                                        Clock& clock = Clock::System());

private:
    static void WriteTemporary(const QString& path, const QString& temporaryPath,
                               const std::function<QByteArray()>& serialise);
    // Null on success, else the reason the move failed.
    static QString MoveOver(const QString& from, const QString& to);
};
