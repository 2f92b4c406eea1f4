#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The threads that run BlockingWork: started as work arrives, up to a limit, then kept idle for
// the next work; work beyond the limit waits in order. Its own rather than Qt's thread pool so
// that every hand-over goes through locks the thread sanitizer sees: Qt's pool hands work to an
// idle thread through its own queue and lists, whose locks are invisible in the uninstrumented
// Qt library.
class WorkerPool {
public:
    // The pool of the process. Once the application object exists, its destruction waits for the
    // work still queued, as it did for Qt's pool.
    static WorkerPool& Shared();

    explicit WorkerPool(int maxThreads);
    // Runs what is still queued, then joins every thread.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Callable from any thread. The work must not throw.
    void Start(std::function<void()> work);
    // Returns once nothing is queued or running.
    void WaitForDone();

private:
    void Serve();

    const int _maxThreads;
    std::mutex _mutex;
    std::condition_variable _workArrived;
    std::condition_variable _allDone;
    std::deque<std::function<void()>> _queue;
    std::vector<std::thread> _threads;
    int _idle = 0;
    int _running = 0;
    bool _stopping = false;
};
