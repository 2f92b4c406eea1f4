#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;
class SleepInhibitor;

// Counted requests to keep the system from suspending on its own: every reason to stay awake
// raises the count and lowers it again when it ends. While the count is above 0 the thread
// "SleepPreventerThread" holds the system's inhibition; it takes and gives it up on its own, so
// callers never wait for the system. One worker does every change in order and always ends at
// the latest count, so a request that comes while the inhibition is being given up is never
// lost.
class SleepPreventer {
public:
    explicit SleepPreventer(std::unique_ptr<SleepInhibitor> inhibitor);
    // Stops the worker, giving up what it holds.
    ~SleepPreventer();
    SleepPreventer(const SleepPreventer&) = delete;
    SleepPreventer& operator=(const SleepPreventer&) = delete;

    // Raises the count by one. Returns at once; callable from any thread.
    void PreventSleep();
    // Lowers the count by one, never below 0. Returns at once; callable from any thread.
    void RestoreSleep();
    int PreventCount() const;

    // The process's one, over the system's inhibitor. It is never destroyed: its worker ends with
    // the process, and the system drops an inhibition whose holder is gone.
    static const std::shared_ptr<SleepPreventer>& Shared();

private:
    void WorkerLoop();

    const std::unique_ptr<SleepInhibitor> _inhibitor;
    mutable std::mutex _lock;
    std::condition_variable _wakeEvent;
    int _preventCount = 0;
    bool _stopping = false;
    // The worker has given up the inhibition and touches nothing of this object any more.
    bool _hasWorkerEnded = false;
    // Started by the first request.
    std::unique_ptr<QThread> _workerThread;
};
