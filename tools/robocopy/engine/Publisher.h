#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace quillmere::robocopy {

class StopSignal;

// Makes what was written durable before names change, on a thread of its own: a worker hands
// over a batch and goes on copying while the disk catches up. One syncfs per file system
// serves every batch handed over before it began, as a journal commit serves many writers.
class Publisher {
public:
    explicit Publisher(const StopSignal& stop);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Whether the folder's file system keeps data across a power cut at all: tmpfs and ramfs
    // do not, so nothing written there needs flushing.
    bool IsNeeded(int folderFd);
    // Runs then (on the publisher's thread; hand longer work on) once everything written to
    // the folder's file system before the call is durable (0), or with the errno of the flush
    // (ECANCELED when the run is stopping). The folder must stay open until then. Blocks while
    // many batches wait already: what waits keeps its folders open.
    void Submit(int folderFd, std::function<void(int)> then);
    // Flushes the folder's file system at once, on the caller's thread: 0, the errno of the
    // flush, or ECANCELED when the run is stopping.
    int Flush(int folderFd) const;
    // Blocks until no hand-over waits or runs.
    void WaitIdle();

private:
    struct Job {
        int folderFd = -1;
        dev_t device = 0;
        std::function<void(int)> then;
    };

    void Work();

    const StopSignal& _stop;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Job> _jobs;
    bool _busy = false;
    bool _closing = false;
    std::thread _thread;
    std::map<dev_t, bool> _needed;
};

} // namespace quillmere::robocopy
