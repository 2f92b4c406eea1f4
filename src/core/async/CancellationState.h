#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// The shared state behind a CancellationSource and its tokens. Callbacks run outside the mutex,
// so a callback may register, dispose or cancel anything, this state included.
class CancellationState {
public:
    CancellationState() = default;
    CancellationState(const CancellationState&) = delete;
    CancellationState& operator=(const CancellationState&) = delete;

    bool IsCancellationRequested() const;

    // The id of the new registration, or 0 when the state is already cancelled (the callback
    // was not stored and the caller runs it).
    std::uint64_t Add(std::function<void()> callback);

    // Removes a registration. If its callback is running on another thread, waits until it
    // has returned, so that nothing it uses is destroyed under it.
    void Remove(std::uint64_t id);

    // Runs the stored callbacks once, in registration order. Every callback runs even if one
    // throws; the first exception is rethrown afterwards.
    void Cancel();

    // Keeps `links`, the registrations that cancel a linked state, as long as this state is not
    // cancelled.
    void KeepLinks(std::shared_ptr<const void> links);

private:
    mutable std::mutex _mutex;
    std::condition_variable _callbackFinished;
    std::atomic<bool> _isCancellationRequested{false};
    std::map<std::uint64_t, std::function<void()>> _callbacks;
    std::uint64_t _nextId = 1;
    std::uint64_t _runningId = 0;
    std::thread::id _cancellingThread;
    std::shared_ptr<const void> _links;
};
