#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillmere::robocopy {

// The run's stop request (from SIGTERM or SIGINT) and the wait between retries, which a stop
// cuts short. Tests replace the wait to run retries without sleeping.
class StopSignal {
public:
    using WaitFunction = std::function<void(int seconds)>;

    StopSignal() = default;
    explicit StopSignal(WaitFunction wait);

    void RequestStop();
    bool IsStopRequested() const { return _stopped.load(std::memory_order_relaxed); }
    // Waits the given seconds unless a stop comes first; false when stopped.
    bool Wait(int seconds);

private:
    std::atomic<bool> _stopped{false};
    std::mutex _mutex;
    std::condition_variable _condition;
    WaitFunction _wait;
};

} // namespace quillmere::robocopy
