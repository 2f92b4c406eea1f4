#include "engine/WorkPool.h"

namespace quillmere::robocopy {

WorkPool::WorkPool(int threads) {
    _threads.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        _threads.emplace_back([this] { Work(); });
    }
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _taskReady.notify_all();
    for (auto& thread : _threads) {
        thread.join();
    }
}

void WorkPool::Submit(std::function<void()> task) {
    // Notified under the lock: a worker may run the task, the walk end and the pool be destroyed
    // as soon as the lock is free, so nothing of the pool is touched after it.
    std::lock_guard lock(_mutex);
    _tasks.push_back(std::move(task));
    _taskReady.notify_one();
}

void WorkPool::WaitIdle() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _tasks.empty() && _running == 0; });
}

void WorkPool::Work() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _taskReady.wait(lock, [this] { return _closing || !_tasks.empty(); });
        if (_tasks.empty()) {
            return;
        }
        auto task = std::move(_tasks.back());
        _tasks.pop_back();
        ++_running;
        lock.unlock();
        task();
        // Captured state is released outside the lock: its destructors may submit work.
        task = nullptr;
        lock.lock();
        --_running;
        if (_tasks.empty() && _running == 0) {
            _idle.notify_all();
        }
    }
}

} // namespace quillmere::robocopy
