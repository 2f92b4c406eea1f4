#pragma once

#include "common/Result.h"
#include "core/async/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

// The one routine that writes every stored file. The new content goes to "<path>.tmp", which is
// flushed to disk and then moved over the target, so a reader (or a restart after a crash or a
// power cut) finds either the previous complete file or the new complete one.
class DataService {
public:
    static constexpr int MoveAttempts = 3;
    static constexpr std::chrono::milliseconds MoveRetryDelay{100};

    // Serialises `value` with `serialise` on a worker thread and replaces the file at `path`.
    // A file or folder that cannot be written gives a Failure; a serialiser that throws passes its
    // exception on. Either way the target is left as it was and the temporary file is removed.
    // Await it on a thread with a Qt event loop.
    template <typename Value>
    static QCoro::Task<Result<>>
    SafeWriteJsonAsync(QString path, Value value,
                       std::type_identity_t<QByteArray (*)(const Value&)> serialise,
                       Clock clock = Clock::System()) {
        auto kept = std::make_shared<const Value>(std::move(value));
        std::function<QByteArray()> serialiseValue = [kept, serialise] { return serialise(*kept); };
        co_return co_await SafeWriteAsync(std::move(path), std::move(serialiseValue), clock);
    }

    static QCoro::Task<Result<>> SafeWriteAsync(QString path, std::function<QByteArray()> serialise,
                                                Clock clock = Clock::System());

private:
    static Result<> WriteTemporary(const QString& path, const QString& temporaryPath,
                                   const std::function<QByteArray()>& serialise);
    static Result<> MoveOver(const QString& from, const QString& to);
};
