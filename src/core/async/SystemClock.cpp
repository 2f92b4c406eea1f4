#include "core/async/SystemClock.h"

#include "core/async/OperationCanceledError.h"
#include "platform/CoarseClock.h"

#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>

namespace {

// One wait on a single-shot precise timer of the awaiting thread. The cancellation is bound to
// the timer, so the coroutine always resumes on that thread and exactly once: whichever of the
// timeout and the cancellation runs first resumes it, and the other is gone with the timer.
class TimerWait {
public:
    TimerWait(std::chrono::milliseconds delay, CancellationToken token)
        : _delay(delay)
        , _token(std::move(token)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        _timer = std::make_unique<QTimer>();
        _timer->setSingleShot(true);
        _timer->setTimerType(Qt::PreciseTimer);
        QTimer* timer = _timer.get();
        QObject::connect(timer, &QTimer::timeout, timer, [awaiting] { awaiting.resume(); });
        _registration = _token.Register(timer, [this, timer, awaiting] {
            _canceled = true;
            timer->stop();
            awaiting.resume();
        });
        timer->start(_delay);
    }

    void await_resume() {
        _registration.Dispose();
        _timer.reset();
        if (_canceled) {
            throw OperationCanceledError();
        }
    }

private:
    std::chrono::milliseconds _delay;
    CancellationToken _token;
    std::unique_ptr<QTimer> _timer;
    CancellationRegistration _registration;
    bool _canceled = false;
};

// QTimer counts in int milliseconds; longer waits are made of several.
constexpr std::chrono::milliseconds MaxTimerInterval = std::chrono::hours(24);

} // namespace

QDateTime SystemClock::Now() const {
    return QDateTime::currentDateTime();
}

std::chrono::milliseconds SystemClock::TickCount() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// Both readings are cut to whole milliseconds, so the coarse one may trail by its lag rounded up.
std::chrono::milliseconds SystemClock::CoarseTickCount() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(CoarseClock::Now());
}

std::chrono::milliseconds SystemClock::CoarseTickLag() const {
    return std::chrono::ceil<std::chrono::milliseconds>(CoarseClock::Lag());
}

QCoro::Task<> SystemClock::Delay(std::chrono::milliseconds delay, CancellationToken token) const {
    token.ThrowIfCancellationRequested();
    while (delay > std::chrono::milliseconds::zero()) {
        const auto step = std::min(delay, MaxTimerInterval);
        co_await TimerWait(step, token);
        delay -= step;
    }
}

// Here rather than with Clock, which need not know its sources.
Clock Clock::System() {
    static const Clock clock(std::make_shared<SystemClock>());
    return clock;
}
