#pragma once

#include "core/async/Clock.h"

#include <QDate>
#include <QTime>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// A clock for tests: time stands still until Advance moves it. The clock must outlive the
// delays awaited on it.
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
    ~FakeClock() override;

    QDateTime Now() const override;
    // The time advanced since construction.
    std::chrono::milliseconds TickCount() const override;

    // Due at Now() + delay. A cancelled delay leaves the pending ones at once and resumes its
    // coroutine through the awaiting thread's event loop.
    QCoro::Task<> Delay(std::chrono::milliseconds delay, CancellationToken token = {}) override;

    // Moves time forward by `by`, resuming every delay that falls due on the way, in due order
    // (ties in the order they began), synchronously on this thread. Each resumes with Now() at
    // its due time; delays that they start and that fall due within `by` run in this call too.
    void Advance(std::chrono::milliseconds by);

    int PendingDelays() const;

private:
    class Wait;
    struct PendingDelay;
    using Key = std::pair<std::chrono::milliseconds, std::uint64_t>;

    void Schedule(const std::shared_ptr<PendingDelay>& pending, std::chrono::milliseconds delay);
    void Unschedule(const std::shared_ptr<PendingDelay>& pending);

    const QDateTime _start;
    mutable std::mutex _mutex;
    std::chrono::milliseconds _elapsed{0};
    std::uint64_t _nextSequence = 0;
    std::map<Key, std::shared_ptr<PendingDelay>> _pending;
};
