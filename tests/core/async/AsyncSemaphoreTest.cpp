/*
 * Checks how an asynchronous semaphore hands out its slots: at once when one is free, otherwise to
 * waiters in the order they came. TaskProbe starts a wait and records whether and how it ended,
 * while TakeAndRecord writes the order of arrival into a list. A waiter that gets a slot may
 * resume only once the event loop runs, so those results are checked with QTRY macros, whereas
 * CurrentCount is read directly.
 */
#include "core/async/AsyncSemaphore.h"

#include "core/async/CancellationSource.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Runs on after the caller drops the returned task, so the semaphore and the list, both held by
// reference, must outlive the wait. The name is taken by value because it is needed after the
// suspension.
QCoro::Task<> TakeAndRecord(AsyncSemaphore& semaphore, QString name, QStringList& order,
                            CancellationToken token = {}) {
    try {
        co_await semaphore.WaitAsync(token);
        order.append(name);
    } catch (const OperationCanceledError&) {
        order.append(name + u" canceled"_s);
    }
}

} // namespace

class AsyncSemaphoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freeSlotsAreTakenAtOnce() {
        AsyncSemaphore semaphore(2);
        TaskProbe<> first(semaphore.WaitAsync());
        TaskProbe<> second(semaphore.WaitAsync());
        QVERIFY(first.Succeeded());
        QVERIFY(second.Succeeded());
        QCOMPARE(semaphore.CurrentCount(), 0);
        TaskProbe<> third(semaphore.WaitAsync());
        QVERIFY(!third.IsDone());
        // The slot goes straight to the third waiter, so the count stays 0. The two slots then
        // still held come back one by one and bring it to 2.
        semaphore.Release();
        QTRY_VERIFY(third.Succeeded());
        semaphore.Release();
        semaphore.Release();
        QCOMPARE(semaphore.CurrentCount(), 2);
    }

    void waitersGetTheSlotFirstComeFirstServedSkippingCanceledOnes_data() {
        QTest::addColumn<QStringList>("canceled");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none canceled")
            << QStringList{} << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("middle canceled")
            << QStringList{u"b"_s} << QStringList{u"b canceled"_s, u"a"_s, u"c"_s, u"d"_s};
        QTest::newRow("first and last canceled")
            << QStringList{u"a"_s, u"d"_s}
            << QStringList{u"a canceled"_s, u"d canceled"_s, u"b"_s, u"c"_s};
    }

    void waitersGetTheSlotFirstComeFirstServedSkippingCanceledOnes() {
        QFETCH(QStringList, canceled);
        QFETCH(QStringList, expected);
        // With no free slot all four names have to queue, which makes the order depend on the
        // queue alone.
        AsyncSemaphore semaphore(0);
        QStringList order;
        std::map<QString, CancellationSource> sources;
        for (const QString& name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s}) {
            TakeAndRecord(semaphore, name, order, sources[name].Token());
        }
        for (const QString& name : canceled) {
            sources[name].Cancel();
        }
        // Cancellations are recorded before the first release, which is why they come first in the
        // expected lists.
        QTRY_COMPARE(order.size(), canceled.size());
        // With "b" canceled, three releases serve a, c and d, and the list grows from one entry to
        // four, one for each release.
        const int granted = 4 - static_cast<int>(canceled.size());
        for (int i = 0; i < granted; ++i) {
            semaphore.Release();
            QTRY_COMPARE(order.size(), canceled.size() + i + 1);
        }
        QCOMPARE(order, expected);
        QCOMPARE(semaphore.CurrentCount(), 0);
        // With the queue empty, a release has no one to serve and raises the count instead.
        semaphore.Release();
        QCOMPARE(semaphore.CurrentCount(), 1);
    }

    void aNewcomerDoesNotOvertakeAWaiterThatWasHandedTheSlot() {
        AsyncSemaphore semaphore(1);
        QStringList order;
        TakeAndRecord(semaphore, u"holder"_s, order);
        TakeAndRecord(semaphore, u"waiter"_s, order);
        semaphore.Release();
        TakeAndRecord(semaphore, u"newcomer"_s, order);
        // The released slot already belongs to the waiter, even though it may not have resumed
        // yet. A count of 1 here would let the newcomer overtake it.
        QCOMPARE(semaphore.CurrentCount(), 0);
        QTRY_COMPARE(order, (QStringList{u"holder"_s, u"waiter"_s}));
        semaphore.Release();
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order.last(), u"newcomer"_s);
    }

    // Cancellation is checked before the free slot is taken, so the count stays at 1.
    void aCanceledTokenTakesNoFreeSlot() {
        AsyncSemaphore semaphore(1);
        CancellationSource source;
        source.Cancel();
        TaskProbe<> probe(semaphore.WaitAsync(source.Token()));
        QVERIFY(probe.IsCanceled());
        QCOMPARE(semaphore.CurrentCount(), 1);
    }

    void aHandedOverSlotWinsOverALaterCancel() {
        AsyncSemaphore semaphore(0);
        CancellationSource source;
        TaskProbe<> probe(semaphore.WaitAsync(source.Token()));
        // Release comes before Cancel, with no event loop run between them. The waiter owns the
        // slot from then on; were it reported as canceled, the slot would be lost.
        semaphore.Release();
        source.Cancel();
        QTRY_VERIFY(probe.IsDone());
        QVERIFY(probe.Succeeded());
        QCOMPARE(semaphore.CurrentCount(), 0);
    }

    void lockAsyncReleasesAtTheEndOfTheScope() {
        AsyncSemaphore semaphore(1);
        {
            TaskProbe<AsyncSemaphore::Releaser> probe(semaphore.LockAsync());
            QVERIFY(probe.Succeeded());
            QCOMPARE(semaphore.CurrentCount(), 0);
        }
        QCOMPARE(semaphore.CurrentCount(), 1);

        auto holdThenRelease = [&semaphore]() -> QCoro::Task<> {
            AsyncSemaphore::Releaser outer = co_await semaphore.LockAsync();
            // The move passes the duty to release on to `moved`. Neither the second Release nor
            // the two destructors may give the slot back again, so the count ends at 1 and not
            // higher.
            AsyncSemaphore::Releaser moved = std::move(outer);
            moved.Release();
            moved.Release();
        };
        holdThenRelease();
        QCOMPARE(semaphore.CurrentCount(), 1);
    }

    void aReleaseFromAnotherThreadResumesTheWaiterOnItsThread() {
        AsyncSemaphore semaphore(0);
        TaskProbe<> probe(semaphore.WaitAsync());
        // The thread has ended before the check begins, so the waiter can finish only through this
        // thread's event loop, and FinishedOn must name this thread.
        std::thread([&semaphore] { semaphore.Release(); }).join();
        QTRY_VERIFY(probe.IsDone());
        QVERIFY(probe.Succeeded());
        QCOMPARE(probe.FinishedOn(), QThread::currentThread());
    }

    // Destruction ends queued waits as canceled, with and without a token, instead of leaving them
    // suspended for good. A Releaser already handed out may outlive the semaphore, and its release
    // then has no effect.
    void destroyingTheSemaphoreEndsItsQueuedWaitersAndKeepsReleasersValid() {
        auto semaphore = std::make_unique<AsyncSemaphore>(1);
        TaskProbe<AsyncSemaphore::Releaser> holder(semaphore->LockAsync());
        QVERIFY(holder.Succeeded());
        CancellationSource source;
        TaskProbe<> plain(semaphore->WaitAsync());
        TaskProbe<AsyncSemaphore::Releaser> withToken(semaphore->LockAsync(source.Token()));
        QVERIFY(!plain.IsDone());

        semaphore.reset();
        QTRY_VERIFY(plain.IsDone() && withToken.IsDone());
        QVERIFY(plain.IsCanceled());
        QVERIFY(withToken.IsCanceled());
        QCOMPARE(plain.FinishedOn(), QThread::currentThread());
        // Neither a late cancel nor the held slot's release reaches the gone semaphore.
        source.Cancel();
        holder.Value().Release();
        // Runs whatever the two calls may have queued, so a late access to the destroyed semaphore
        // would happen inside this test.
        QCoreApplication::processEvents();
    }
};

// No widgets are used, so a QCoreApplication is enough; it supplies the event loop on which
// waiters resume.
QTEST_GUILESS_MAIN(AsyncSemaphoreTest)
#include "AsyncSemaphoreTest.moc"
