#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere::robocopy {

// A fixed set of worker threads over one last-in-first-out task stack: the walk goes depth
// first, so the number of waiting folders (and the memory they hold) stays small.
class WorkPool {
public:
    explicit WorkPool(int threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void Submit(std::function<void()> task);
    // Blocks until no task is waiting or running.
    void WaitIdle();

private:
    void Work();

    std::mutex _mutex;
    std::condition_variable _taskReady;
    std::condition_variable _idle;
    std::vector<std::function<void()>> _tasks;
    std::vector<std::thread> _threads;
    int _running = 0;
    bool _closing = false;
};

} // namespace quillmere::robocopy
