#pragma once

#include "support/FakeClock.h"

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <stdexcept>

// A fake clock whose wall-clock reading can also jump (the clock is set, or the machine slept)
// without the time that timers count, as with a real machine. Now() can be made to fail.
class JumpingClock : public Clock {
public:
    explicit JumpingClock(QDateTime start)
        : JumpingClock(std::make_shared<Shifted>(std::move(start))) {}

    // Lets `by` pass in steps of a quarter second, running what the event loop has queued after
    // each: a resumption that goes through the event loop (a handed-over queue slot, a
    // cancellation) happens at the end of the step in which it was queued.
    void Advance(std::chrono::milliseconds by) {
        using namespace std::chrono_literals;
        for (auto left = by; left > 0ms; left -= kStep) {
            _shifted->fake.Advance(std::min(left, kStep));
            Settle();
        }
    }

    // Runs what the event loop has queued, including what that queues in turn.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    int PendingDelays() const { return _shifted->fake.PendingDelays(); }

    // Sets the wall clock on by `by`; the time that timers count does not notice.
    void ShiftWall(std::chrono::milliseconds by) { _shifted->wallShift += by; }
    void FailNextNow() { _shifted->failNextNow = true; }

private:
    struct Shifted : Clock::Source {
        explicit Shifted(QDateTime start)
            : fake(std::move(start)) {}

        QDateTime Now() const override {
            if (failNextNow) {
                failNextNow = false;
                throw std::runtime_error("clock unreadable");
            }
            return fake.Now().addMSecs(wallShift.count());
        }

        std::chrono::milliseconds TickCount() const override { return fake.TickCount(); }

        QCoro::Task<> Delay(std::chrono::milliseconds delay,
                            CancellationToken token) const override {
            return fake.Delay(delay, std::move(token));
        }

        FakeClock fake;
        std::chrono::milliseconds wallShift{0};
        mutable bool failNextNow = false;
    };

    explicit JumpingClock(std::shared_ptr<Shifted> shifted)
        : Clock(shifted)
        , _shifted(std::move(shifted)) {}

    static constexpr std::chrono::milliseconds kStep{250};
    std::shared_ptr<Shifted> _shifted;
};
