/*
 * Checks how many threads a pool uses and when queued work runs, by blocking its threads in a
 * Gate. The tests first wait until the expected number of threads is held, then queue more work,
 * then open the gate. WaitForDone or the pool's destructor has to come before the results are read
 * without a lock.
 */
#include "core/async/WorkerPool.h"

#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class WorkerPoolTest : public QObject {
    Q_OBJECT

    // Holds every piece of work that enters it until Open.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int waiting = 0;
        std::set<std::thread::id> threads;

        // Counts itself in before blocking, so a caller of WaitForWaiting knows that this thread
        // is held. Work that enters after Open passes straight through.
        void Pass() {
            std::unique_lock lock(mutex);
            ++waiting;
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        }
        bool WaitForWaiting(int count) {
            std::unique_lock lock(mutex);
            // The count never goes down, so an early arrival is not missed. The time limit turns a
            // pool that starts too few threads into a failure instead of a hang.
            return changed.wait_for(lock, std::chrono::seconds(30),
                                    [&] { return waiting >= count; });
        }
        void Open() {
            std::lock_guard lock(mutex);
            open = true;
            // Held workers and a waiting test share one condition variable, so all of them are
            // woken.
            changed.notify_all();
        }
    };

private Q_SLOTS:
    void workBeyondTheLimitWaitsForAFreeThread() {
        WorkerPool pool(2);
        Gate gate;
        std::mutex orderMutex;
        std::vector<int> order;
        for (int i = 0; i < 2; ++i) {
            pool.Start([&gate] { gate.Pass(); });
        }
        // Without this wait the numbered work could be queued before both threads are taken.
        QVERIFY(gate.WaitForWaiting(2));
        for (int i = 0; i < 5; ++i) {
            // The number is captured by value because the loop variable has moved on by the time
            // the work runs.
            pool.Start([&, i] {
                std::lock_guard lock(orderMutex);
                order.push_back(i);
            });
        }
        // Both threads are held: nothing queued has run, and no third thread was started.
        {
            std::lock_guard lock(orderMutex);
            QVERIFY(order.empty());
        }
        gate.Open();
        pool.WaitForDone();
        QCOMPARE(gate.threads.size(), std::size_t(2));
        QVERIFY(!gate.threads.contains(std::this_thread::get_id()));
        // Only the count is checked: two threads drain the queue, so the order of the five is
        // open.
        QCOMPARE(order.size(), std::size_t(5));
    }

    void idleThreadsAreReused() {
        WorkerPool pool(4);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        for (int i = 0; i < 20; ++i) {
            pool.Start([&] {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            // Waiting inside the loop leaves the first thread idle before the next Start. Queued
            // together, the twenty pieces could spread over up to four threads.
            pool.WaitForDone();
        }
        QCOMPARE(threads.size(), std::size_t(1));
    }

    void destroyingThePoolRunsWhatIsQueuedInOrder() {
        Gate gate;
        // Declared outside the block, as the gate is, because the pool's destructor still runs
        // work that uses them.
        std::vector<int> order;
        {
            WorkerPool pool(1);
            pool.Start([&gate] { gate.Pass(); });
            QVERIFY(gate.WaitForWaiting(1));
            for (int i = 0; i < 3; ++i) {
                pool.Start([&order, i] { order.push_back(i); });
            }
            // Opened before the block ends, since the held piece would otherwise keep the pool's
            // only thread from ever reaching the queue.
            gate.Open();
        }
        QCOMPARE(order, (std::vector<int>{0, 1, 2}));
    }
};

QTEST_GUILESS_MAIN(WorkerPoolTest)
#include "WorkerPoolTest.moc"
