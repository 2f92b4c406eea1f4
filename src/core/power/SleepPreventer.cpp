/*
 * Turns a shared count into calls on the inhibitor, made by one worker thread. Callers change the
 * count under _lock and wake the worker only when it leaves or reaches 0. The worker compares the
 * count with what it holds and calls the inhibitor with the lock released.
 */
#include "core/power/SleepPreventer.h"

#include "platform/SleepInhibitor.h"

#include <QThread>

SleepPreventer::SleepPreventer(std::unique_ptr<SleepInhibitor> inhibitor)
    : _inhibitor(std::move(inhibitor)) {}

SleepPreventer::~SleepPreventer() {
    {
        std::lock_guard lock(_lock);
        _stopping = true;
    }
    _wakeEvent.notify_one();
    if (_workerThread) {
        // The worker's end is seen under the lock: QThread::wait joins through Qt's own
        // synchronisation, which ThreadSanitizer cannot see.
        {
            std::unique_lock lock(_lock);
            _wakeEvent.wait(lock, [this] { return _hasWorkerEnded; });
        }
        _workerThread->wait();
    }
}

void SleepPreventer::PreventSleep() {
    std::lock_guard lock(_lock);
    // Only the step from 0 to 1 matters to the worker; the first such step also creates its
    // thread.
    if (_preventCount++ == 0) {
        if (!_workerThread) {
            _workerThread.reset(QThread::create([this] { WorkerLoop(); }));
            _workerThread->setObjectName(QStringLiteral("SleepPreventerThread"));
            _workerThread->start();
        }
        _wakeEvent.notify_one();
    }
}

void SleepPreventer::RestoreSleep() {
    std::lock_guard lock(_lock);
    // A surplus call at 0 is ignored, so it cannot cancel out a later request.
    if (_preventCount > 0 && --_preventCount == 0) {
        _wakeEvent.notify_one();
    }
}

int SleepPreventer::PreventCount() const {
    std::lock_guard lock(_lock);
    return _preventCount;
}

const std::shared_ptr<SleepPreventer>& SleepPreventer::Shared() {
    static const auto* shared = new std::shared_ptr<SleepPreventer>(
        std::make_shared<SleepPreventer>(SleepInhibitor::ForSystem()));
    return *shared;
}

void SleepPreventer::WorkerLoop() {
    bool held = false;
    std::unique_lock lock(_lock);
    for (;;) {
        // The state is compared, not the events: a count going 1, 0, 1 before the worker looks
        // leaves it asleep with its hold intact.
        _wakeEvent.wait(lock, [&] { return _stopping || (_preventCount > 0) != held; });
        if (_stopping) {
            break;
        }
        // The decision and its effect are one step of this thread; a count that changes
        // meanwhile is seen on the next pass.
        held = _preventCount > 0;
        lock.unlock();
        if (held) {
            _inhibitor->Acquire();
        } else {
            _inhibitor->Release();
        }
        lock.lock();
    }
    lock.unlock();
    _inhibitor->Release();
    lock.lock();
    _hasWorkerEnded = true;
    // Notified with the lock still held, so the destructor goes on only after this function has
    // let go of it.
    _wakeEvent.notify_all();
}
