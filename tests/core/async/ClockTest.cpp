/*
 * Tests Clock in both forms: the fake one, whose time moves only through Advance, and the system
 * one, which waits in real time. A test starts delays, advances the clock and then compares a log
 * of when each delay ended with the delays still pending. Due fake delays resume inside Advance,
 * so no event loop is needed for them. A canceled delay is waited for with the QTRY_ macros, as
 * its coroutine may resume only through the loop.
 */
#include "core/async/CancellationSource.h"
#include "support/FakeClock.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Records when (in fake time) each labelled delay ended, and how.
QCoro::Task<> DelayAndRecord(Clock clock, std::chrono::milliseconds delay, QString label,
                             QStringList& log, CancellationToken token = {}) {
    // Clock, label and token are taken by value and live in the coroutine's frame, but log is a
    // reference and must outlive the delay.
    try {
        co_await clock.Delay(delay, token);
        log.append(label + u'@' + clock.Now().toString(u"mm:ss.zzz"_s));
    } catch (const OperationCanceledError&) {
        log.append(label + u" canceled"_s);
    }
}

} // namespace

class ClockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fakeNowMovesOnlyByAdvance() {
        const QDateTime start(QDate(2023, 3, 26), QTime(1, 30));
        FakeClock clock(start);
        QCOMPARE(clock.Now(), start);
        clock.Advance(90s);
        QCOMPARE(clock.Now(), start.addSecs(90));
        clock.Advance(0ms);
        QCOMPARE(clock.Now(), start.addSecs(90));
    }

    void fakeDelaysResumeInDueOrder_data() {
        QTest::addColumn<std::vector<int>>("delaysMs");
        QTest::addColumn<int>("advanceMs");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("stillPending");
        QTest::newRow("out of order")
            << std::vector<int>{300, 100, 200} << 1000
            << QStringList{u"1@00:00.100"_s, u"2@00:00.200"_s, u"0@00:00.300"_s} << 0;
        // With delays of 50, 50 and 10 and an advance of 50, the third ends at 10 ms, then the
        // first two at 50 ms in the order they were started.
        QTest::newRow("ties keep start order")
            << std::vector<int>{50, 50, 10} << 50
            << QStringList{u"2@00:00.010"_s, u"0@00:00.050"_s, u"1@00:00.050"_s} << 0;
        // The end of the advance counts as due: the 250 ms delay ends with an advance of 250, and
        // only the 500 ms one stays pending.
        QTest::newRow("only what is due") << std::vector<int>{100, 500, 250} << 250
                                          << QStringList{u"0@00:00.100"_s, u"2@00:00.250"_s} << 1;
        QTest::newRow("nothing due yet") << std::vector<int>{100, 200} << 99 << QStringList{} << 2;
        QTest::newRow("zero completes at once")
            << std::vector<int>{0, 100} << 0 << QStringList{u"0@00:00.000"_s} << 1;
    }

    void fakeDelaysResumeInDueOrder() {
        QFETCH(std::vector<int>, delaysMs);
        QFETCH(int, advanceMs);
        QFETCH(QStringList, expected);
        QFETCH(int, stillPending);
        FakeClock clock(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        QStringList log;
        for (std::size_t i = 0; i < delaysMs.size(); ++i) {
            // The task is dropped on purpose: the coroutine starts at once, runs to its first wait
            // and goes on without an owner.
            DelayAndRecord(clock, std::chrono::milliseconds(delaysMs[i]), QString::number(i), log);
        }
        clock.Advance(std::chrono::milliseconds(advanceMs));
        // The logged times are the due times, not the end of the advance, so Now() must step to
        // each delay's moment before it resumes.
        QCOMPARE(log, expected);
        QCOMPARE(clock.PendingDelays(), stillPending);
        QCOMPARE(clock.Now(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addMSecs(advanceMs));
        // Ends the remaining delays, so each one is shown to finish exactly once and no coroutine
        // is left holding the reference to log.
        clock.Advance(1h);
        QCOMPARE(log.size(), static_cast<qsizetype>(delaysMs.size()));
    }

    void delaysStartedDuringAdvanceRunWhenTheyFallDueWithinIt() {
        FakeClock clock(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        QStringList log;
        // The captures belong to the lambda object, not to the coroutine's frame, so chain has to
        // stay alive while the coroutine is suspended.
        auto chain = [&]() -> QCoro::Task<> {
            for (int i = 0; i < 3; ++i) {
                co_await clock.Delay(400ms);
                log.append(clock.Now().toString(u"mm:ss.zzz"_s));
            }
        };
        chain();
        // The waits fall due at 400, 800 and 1200 ms. Advancing to 1000 must pick up the second,
        // which was started during the advance, and leave the third; 200 ms more reaches it.
        clock.Advance(1s);
        QCOMPARE(log, (QStringList{u"00:00.400"_s, u"00:00.800"_s}));
        QCOMPARE(clock.PendingDelays(), 1);
        clock.Advance(200ms);
        QCOMPARE(log.size(), 3);
    }

    void cancelingAFakeDelayEndsItWithoutTime() {
        FakeClock clock;
        CancellationSource source;
        QStringList log;
        DelayAndRecord(clock, 10min, u"long"_s, log, source.Token());
        DelayAndRecord(clock, 1s, u"short"_s, log);
        QCOMPARE(clock.PendingDelays(), 2);

        source.Cancel();
        // The delay leaves the pending list as soon as Cancel returns, even if its coroutine
        // resumes later.
        QCOMPARE(clock.PendingDelays(), 1);
        QTRY_COMPARE(log, QStringList{u"long canceled"_s});

        clock.Advance(1h);
        QCOMPARE(log.size(), 2);
        // Cuts off the "@" and the time, so only the label is compared.
        QCOMPARE(log.last().left(5), u"short"_s);
    }

    void alreadyCanceledTokenThrowsWithoutWaiting() {
        FakeClock clock;
        CancellationSource source;
        source.Cancel();
        TaskProbe<> probe(clock.Delay(1s, source.Token()));
        // Done without any advance or turn of the event loop.
        QVERIFY(probe.IsDone());
        QVERIFY(probe.IsCanceled());
        QCOMPARE(clock.PendingDelays(), 0);
    }

    void cancelAfterTheDelayEndedChangesNothing() {
        FakeClock clock;
        CancellationSource source;
        TaskProbe<> probe(clock.Delay(1s, source.Token()));
        clock.Advance(1s);
        source.Cancel();
        // Delivers anything the late cancel might have queued; the finished delay must still count
        // as a success.
        QCoreApplication::processEvents();
        QVERIFY(probe.Succeeded());
    }

    void cancelFromAnotherThreadResumesOnTheWaitingThread() {
        FakeClock clock;
        CancellationSource source;
        TaskProbe<> probe(clock.Delay(1s, source.Token()));
        std::thread([&source] { source.Cancel(); }).join();
        QTRY_VERIFY(probe.IsDone());
        QVERIFY(probe.IsCanceled());
        QCOMPARE(probe.FinishedOn(), QThread::currentThread());
    }

    void systemClockWaitsAndCancelsPromptly() {
        const Clock clock = Clock::System();
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(qAbs(clock.Now().msecsTo(before)) < 60'000);

        QElapsedTimer elapsed;
        elapsed.start();
        TaskProbe<> shortDelay(clock.Delay(20ms));
        CancellationSource source;
        TaskProbe<> longDelay(clock.Delay(1h, source.Token()));
        // The event loop has not run since the delay began.
        QVERIFY(!shortDelay.IsDone());
        QTRY_VERIFY(shortDelay.IsDone());
        QVERIFY(shortDelay.Succeeded());
        // The bound is half the requested 20 ms, which leaves room for a timer that fires a little
        // early.
        QVERIFY(elapsed.elapsed() >= 10);

        // Only the cancel can end the one-hour delay within the time that QTRY_VERIFY waits.
        std::thread([&source] { source.Cancel(); }).join();
        QTRY_VERIFY(longDelay.IsDone());
        QVERIFY(longDelay.IsCanceled());
        QCOMPARE(longDelay.FinishedOn(), QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "ClockTest.moc"
