/*
 * Stores callbacks by ascending id and runs them once, on the thread that cancels first. Add and
 * Cancel decide under one mutex, so a callback is either stored in time to be run or refused with
 * 0. Cancel unlocks around each callback and publishes its id, which lets Remove wait for it.
 */
#include "core/async/CancellationState.h"

#include <exception>

bool CancellationState::IsCancellationRequested() const {
    return _isCancellationRequested.load(std::memory_order_acquire);
}

std::uint64_t CancellationState::Add(std::function<void()> callback) {
    std::lock_guard lock(_mutex);
    if (IsCancellationRequested()) {
        return 0;
    }
    const std::uint64_t id = _nextId++;
    _callbacks.emplace(id, std::move(callback));
    return id;
}

void CancellationState::Remove(std::uint64_t id) {
    std::unique_lock lock(_mutex);
    // The callback is destroyed after the lock is left: what it captures may reach this state.
    auto removed = _callbacks.extract(id);
    if (!removed.empty()) {
        lock.unlock();
        return;
    }
    // On the cancelling thread this call comes from inside the callback, so waiting for it to
    // return would deadlock.
    if (_runningId == id && _cancellingThread != std::this_thread::get_id()) {
        _callbackFinished.wait(lock, [this, id] { return _runningId != id; });
    }
}

void CancellationState::Cancel() {
    std::unique_lock lock(_mutex);
    if (IsCancellationRequested()) {
        return;
    }
    _cancellingThread = std::this_thread::get_id();
    // Set before the first unlock: callbacks added from now on are refused, so the loop below
    // ends.
    _isCancellationRequested.store(true, std::memory_order_release);
    std::exception_ptr firstError;
    while (!_callbacks.empty()) {
        auto next = _callbacks.begin();
        _runningId = next->first;
        std::function<void()> callback = std::move(next->second);
        _callbacks.erase(next);
        lock.unlock();
        try {
            callback();
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
        // What the callback captured is destroyed before _runningId is cleared, so a waiting
        // Remove returns only after that.
        callback = nullptr;
        lock.lock();
        _runningId = 0;
        _callbackFinished.notify_all();
    }
    std::shared_ptr<const void> links = std::move(_links);
    lock.unlock();
    // Once cancelled, the links to the parents have nothing left to do.
    links.reset();
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

void CancellationState::KeepLinks(std::shared_ptr<const void> links) {
    std::lock_guard lock(_mutex);
    _links = std::move(links);
}
