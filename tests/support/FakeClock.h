#pragma once

#include "core/async/Clock.h"

#include <QDate>
#include <QTime>
#include <chrono>
#include <memory>

// A clock for tests: time stands still until Advance moves it. TickCount is the time advanced
// since construction. A delay is due at Now() + delay; a cancelled one leaves the pending ones at
// once and resumes its coroutine through the awaiting thread's event loop.
//
// The copies handed to the code under test share its time. Destroying this clock ends the delays
// still pending, and every later one, with OperationCanceledError: nothing can advance them any
// more.
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    ~FakeClock();

    // Moves time forward by `by`, resuming every delay that falls due on the way, in due order
    // (ties in the order they began), synchronously on this thread. Each resumes with Now() at
    // its due time; delays that they start and that fall due within `by` run in this call too.
    void Advance(std::chrono::milliseconds by);

    int PendingDelays() const;

private:
    class Wait;
    struct PendingDelay;
    struct Core;

    explicit FakeClock(std::shared_ptr<Core> core);

    std::shared_ptr<Core> _core;
};
