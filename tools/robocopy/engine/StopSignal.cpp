/*
 * Holds the stop flag and a wait that the flag can end early.
 */
#include "engine/StopSignal.h"

#include <chrono>

namespace quillmere::robocopy {

StopSignal::StopSignal(WaitFunction wait)
    : _wait(std::move(wait)) {}

void StopSignal::RequestStop() {
    {
        // Without the lock, a stop could fall between a waiter's check and its sleep, and the
        // notification would be missed.
        std::lock_guard lock(_mutex);
        _stopped = true;
    }
    _condition.notify_all();
}

bool StopSignal::Wait(int seconds) {
    if (_wait) {
        _wait(seconds);
        return !IsStopRequested();
    }
    std::unique_lock lock(_mutex);
    return !_condition.wait_for(lock, std::chrono::seconds(seconds),
                                [this] { return _stopped.load(); });
}

} // namespace quillmere::robocopy
