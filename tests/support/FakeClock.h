#pragma once

#include "core/async/Clock.h"

#include <QDate>
#include <QTime>
#include <chrono>
#include <memory>

// A clock for tests: time stands still until Advance moves it. Destroying the clock ends the
// delays still pending with OperationCanceledError.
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
    struct Core;

    static QCoro::Task<> Delay(std::shared_ptr<Core> core, std::chrono::milliseconds delay,
                               CancellationToken token);

    // Shared with the delays, which may outlive the clock.
    std::shared_ptr<Core> _core;
};
