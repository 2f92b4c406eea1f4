/*
 * Gathers hand-overs in a queue and serves them in rounds on one background thread. Submit queues
 * a job, and Work takes the whole queue, flushes each device once and then runs the callbacks with
 * the result. One condition variable carries all the news (job added, queue taken, round finished,
 * closing), which is why notify_all is used throughout.
 */
#include "engine/Publisher.h"

#include "engine/StopSignal.h"

#include <cerrno>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillmere::robocopy {

namespace {

// Counts queued jobs only; those Work has already taken are extra.
constexpr std::size_t maxWaitingJobs = 64;

dev_t DeviceOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_dev : 0;
}

} // namespace

Publisher::Publisher(const StopSignal& stop)
    : _stop(stop) {}

// Work returns only once the queue is empty, so the join also waits for the callbacks still
// pending.
Publisher::~Publisher() {
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _changed.notify_all();
    if (_thread.joinable()) {
        _thread.join();
    }
}

bool Publisher::IsNeeded(int folderFd) {
    const dev_t device = DeviceOf(folderFd);
    std::lock_guard lock(_mutex);
    const auto found = _needed.find(device);
    if (found != _needed.end()) {
        return found->second;
    }
    struct statfs fileSystem {};
    // A failed query counts as needed, the cautious answer, and is remembered for the device like
    // any other.
    const bool needed = ::fstatfs(folderFd, &fileSystem) != 0 ||
                        (fileSystem.f_type != TMPFS_MAGIC && fileSystem.f_type != RAMFS_MAGIC);
    _needed.emplace(device, needed);
    return needed;
}

void Publisher::Submit(int folderFd, std::function<void(int)> then) {
    Job job{folderFd, DeviceOf(folderFd), std::move(then)};
    std::unique_lock lock(_mutex);
    if (!_thread.joinable()) {
        _thread = std::thread([this] { Work(); });
    }
    // Only Work empties the queue, so a callback that got stuck here would wait for its own
    // thread.
    _changed.wait(lock, [this] { return _jobs.size() < maxWaitingJobs; });
    _jobs.push_back(std::move(job));
    _changed.notify_all();
}

int Publisher::Flush(int folderFd) const {
    if (_stop.IsStopRequested()) {
        return ECANCELED;
    }
    return ::syncfs(folderFd) == 0 ? 0 : errno;
}

void Publisher::WaitIdle() {
    std::unique_lock lock(_mutex);
    // The busy flag covers jobs already taken off the queue but not finished. It is still set
    // during callbacks, so a callback must not call this.
    _changed.wait(lock, [this] { return _jobs.empty() && !_busy; });
}

void Publisher::Work() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _closing || !_jobs.empty(); });
        if (_jobs.empty()) {
            return;
        }
        // Everything handed over so far was written before this flush begins.
        std::deque<Job> jobs;
        jobs.swap(_jobs);
        _busy = true;
        _changed.notify_all();
        // Flushing and callbacks run unlocked, so workers can queue more meanwhile; that waits for
        // the next round.
        lock.unlock();
        // Ten jobs on two devices cost two flushes, and jobs on the same device get the same
        // result.
        std::map<dev_t, int> flushed;
        for (const auto& job : jobs) {
            if (!flushed.contains(job.device)) {
                flushed[job.device] = Flush(job.folderFd);
            }
        }
        for (auto& job : jobs) {
            job.then(flushed.at(job.device));
        }
        // Destroys the callbacks, and whatever they hold, before the round is reported as
        // finished.
        jobs.clear();
        lock.lock();
        _busy = false;
        _changed.notify_all();
    }
}

} // namespace quillmere::robocopy
