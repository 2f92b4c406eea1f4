/*
 * Runs queued work on threads that are added as the queue needs them, up to a maximum, and kept
 * until the pool is destroyed. Start appends a piece and each thread loops in Serve, taking pieces
 * from the front. One mutex guards the queue and the counters and is free while work runs.
 */
#include "core/async/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <iterator>
#include <utility>

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(std::max(2, QThread::idealThreadCount()));
    static const bool waitsForTheApplication = [] {
        // After the application's post routines, which release workers waiting on its thread.
        if (auto* application = QCoreApplication::instance()) {
            QObject::connect(
                application, &QObject::destroyed, application, [] { pool.WaitForDone(); },
                Qt::DirectConnection);
        }
        return true;
    }();
    Q_UNUSED(waitsForTheApplication);
    return pool;
}

WorkerPool::WorkerPool(int maxThreads)
    : _maxThreads(maxThreads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(_mutex);
        // Serve looks at this only when the queue is empty, so work still queued runs before the
        // joins return.
        _stopping = true;
    }
    _workArrived.notify_all();
    for (std::thread& thread : _threads) {
        thread.join();
    }
}

void WorkerPool::Start(std::function<void()> work) {
    std::lock_guard lock(_mutex);
    _queue.push_back(std::move(work));
    // Each idle thread takes one piece of the queue.
    if (std::ssize(_queue) > _idle && std::ssize(_threads) < _maxThreads) {
        // With one idle thread, a first piece is left to it (1 > 1 is false); a second one queued
        // before it wakes makes 2 > 1 and adds a thread.
        _threads.emplace_back([this] { Serve(); });
    }
    _workArrived.notify_one();
}

void WorkerPool::WaitForDone() {
    std::unique_lock lock(_mutex);
    // Must not be reached from work in this pool: that piece itself counts as running, so the wait
    // would not end.
    _allDone.wait(lock, [this] { return _queue.empty() && _running == 0; });
}

void WorkerPool::Serve() {
    std::unique_lock lock(_mutex);
    for (;;) {
        if (_queue.empty()) {
            if (_stopping) {
                return;
            }
            ++_idle;
            _workArrived.wait(lock, [this] { return !_queue.empty() || _stopping; });
            --_idle;
            continue;
        }
        std::function<void()> work = std::move(_queue.front());
        _queue.pop_front();
        ++_running;
        lock.unlock();
        work();
        // What the work owns goes before the pool counts it as done.
        work = nullptr;
        lock.lock();
        --_running;
        if (_queue.empty() && _running == 0) {
            _allDone.notify_all();
        }
    }
}
