/*
 * Runs lambdas through BlockingWork and watches the returned task with a TaskProbe, checking where
 * the work ran, where the waiter resumed and how it ended. State that work and test both touch
 * sits in shared_ptr-held atomics, because abandoned work can outlive the wait that started it.
 * Where the work must hang, it blocks on a shared future until the test fulfils the promise, so
 * the order of events is set by the test and not by timing. The QTRY_ macros keep the test
 * thread's event loop turning while an outcome travels back.
 */
#include "core/async/BlockingWork.h"

#include "core/async/CancellationSource.h"
#include "core/async/WorkerPool.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

class BlockingWorkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theOutcomeReachesTheAwaitingThread_data() {
        QTest::addColumn<bool>("fail");
        QTest::newRow("result") << false;
        QTest::newRow("exception") << true;
    }

    void theOutcomeReachesTheAwaitingThread() {
        QFETCH(bool, fail);
        auto ranOn = std::make_shared<std::atomic<QThread*>>(nullptr);
        auto work = [ranOn, fail] {
            ranOn->store(QThread::currentThread());
            if (fail) {
                throw std::runtime_error("unreadable");
            }
            // The result is a move-only type, so it has to be moved all the way from the worker to
            // the probe; a copy on the way would not compile.
            return std::make_unique<int>(42);
        };
        TaskProbe<std::unique_ptr<int>> probe(BlockingWork::RunAsync(work));
        QTRY_VERIFY(probe.IsDone());
        QVERIFY(ranOn->load() != QThread::currentThread());
        QCOMPARE(probe.FinishedOn(), QThread::currentThread());
        if (fail) {
            QCOMPARE(probe.Error(), u"unreadable"_s);
        } else {
            QCOMPARE(*probe.Value(), 42);
        }
    }

    // The awaiting coroutine goes on at once; the work, which cannot be stopped, runs to its
    // end with what it owns.
    void anAbandonedWaitEndsAtOnceWhileTheWorkRunsOn_data() {
        QTest::addColumn<bool>("destroyContext");
        QTest::newRow("token cancelled") << false;
        QTest::newRow("context destroyed") << true;
    }

    void anAbandonedWaitEndsAtOnceWhileTheWorkRunsOn() {
        QFETCH(bool, destroyContext);
        auto release = std::make_shared<std::promise<void>>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // A shared_future can be copied and waited on through a const lambda, which a plain future
        // cannot, so the work stays copyable.
        auto work = [gate = release->get_future().share(), finished] {
            gate.wait();
            finished->store(true);
            return u"late"_s;
        };
        auto context = std::make_unique<QObject>();
        CancellationSource source;
        TaskProbe<QString> probe(BlockingWork::RunAsync(context.get(), source.Token(), work));
        // Gives a completion that came too early the chance to be delivered, so that the check
        // below means something.
        QCoreApplication::processEvents();
        QVERIFY(!probe.IsDone());

        if (destroyContext) {
            context.reset();
        } else {
            source.Cancel();
        }
        QTRY_VERIFY(probe.IsDone());
        QVERIFY(probe.IsCanceled());
        // The gate is still closed here, so the wait ended before the work did.
        QVERIFY(!finished->load());

        // Without this the worker would block in gate.wait() for good. The work then stores its
        // flag although nobody awaits its result any more.
        release->set_value();
        QTRY_VERIFY(finished->load());
        QCoreApplication::processEvents();
    }

    // Work that hangs (a folder on a share that stopped answering) on a thread of its own: the
    // wait ends with the token, and the pool, which the app's exit waits for, stays free.
    void aHungDetachedWorkHoldsNeitherTheWaitNorThePool() {
        auto release = std::make_shared<std::promise<void>>();
        auto ranOn = std::make_shared<std::atomic<QThread*>>(nullptr);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto work = [gate = release->get_future().share(), ranOn, finished] {
            ranOn->store(QThread::currentThread());
            gate.wait();
            finished->store(true);
            return 7;
        };
        CancellationSource source;
        TaskProbe<int> probe(BlockingWork::RunDetachedAsync(nullptr, source.Token(), work));
        // The work must be inside its thread before the pool is checked; otherwise WaitForDone
        // could return just because nothing had started.
        QTRY_VERIFY(ranOn->load() != nullptr);
        QVERIFY(ranOn->load() != QThread::currentThread());
        // With the gate closed, this call would never return if the work occupied a pool thread.
        WorkerPool::Shared().WaitForDone();
        QVERIFY(!probe.IsDone());

        source.Cancel();
        QTRY_VERIFY(probe.IsDone());
        QVERIFY(probe.IsCanceled());
        QVERIFY(!finished->load());
        release->set_value();
        QTRY_VERIFY(finished->load());

        // Work that ends by itself hands its result back as on the pool.
        CancellationSource unused;
        auto quickWork = [] { return 9; };
        TaskProbe<int> quick(BlockingWork::RunDetachedAsync(nullptr, unused.Token(), quickWork));
        QTRY_VERIFY(quick.IsDone());
        QCOMPARE(quick.Value(), 9);
        QCOMPARE(quick.FinishedOn(), QThread::currentThread());
    }

    void anAlreadyCancelledTokenStartsNoWork() {
        auto started = std::make_shared<std::atomic<bool>>(false);
        CancellationSource source;
        source.Cancel();
        TaskProbe<> probe(
            BlockingWork::RunAsync(nullptr, source.Token(), [started] { started->store(true); }));
        // Checked without turning the event loop: the task is already canceled when RunAsync
        // returns.
        QVERIFY(probe.IsCanceled());
        // Drains the pool, so work that had been queued by mistake would have set the flag by now.
        WorkerPool::Shared().WaitForDone();
        QVERIFY(!started->load());
    }
};

QTEST_GUILESS_MAIN(BlockingWorkTest)
#include "BlockingWorkTest.moc"
