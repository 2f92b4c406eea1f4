#pragma once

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
    // Failures are thrown to the awaiting caller as DataWriteError (or the serialiser's own
    // exception); the target is then left as it was and the temporary file is removed. Await it
    // on a thread with a Qt event loop.
    template <typename Value>
    static QCoro::Task<>
    SafeWriteJsonAsync(QString path, Value value,
                       std::type_identity_t<QByteArray (*)(const Value&)> serialise,
                       Clock& clock = Clock::System()) {
        auto kept = std::make_shared<const Value>(std::move(value));
        std::function<QByteArray()> serialiseValue = [kept, serialise] { return serialise(*kept); };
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
