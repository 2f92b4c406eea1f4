#pragma once

#include "support/FakeClock.h"

#include <chrono>
#include <memory>
#include <mutex>

// A fake clock on which more than a second passes between any two readings of the tick count,
// so every line a run counts is reported as progress and the reports show exactly which lines
// counted. Now() and the delays are a FakeClock's.
class SteppingClock : public Clock {
public:
    SteppingClock()
        : SteppingClock(std::make_shared<Stepping>()) {}

    void Advance(std::chrono::milliseconds by) { _stepping->fake.Advance(by); }

private:
    struct Stepping : Clock::Source {
        QDateTime Now() const override { return fake.Now(); }

        std::chrono::milliseconds TickCount() const override {
            std::lock_guard lock(mutex);
            ticks += std::chrono::milliseconds(1001);
            return ticks;
        }

        QCoro::Task<> Delay(std::chrono::milliseconds delay,
                            CancellationToken token) const override {
            return fake.Delay(delay, std::move(token));
        }

        FakeClock fake;
        mutable std::mutex mutex;
        mutable std::chrono::milliseconds ticks{0};
    };

    explicit SteppingClock(std::shared_ptr<Stepping> stepping)
        : Clock(stepping)
        , _stepping(std::move(stepping)) {}

    std::shared_ptr<Stepping> _stepping;
};
