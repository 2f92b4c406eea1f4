/*
 * Checks that Debouncer merges requests into one run of its action, started a fixed delay after
 * the last request, and that runs never overlap. Most tests drive it with a FakeClock: Request
 * starts or restarts the wait, Advance lets it expire, and a RecordingAction notes the start times
 * and how many runs were active together. When holdEachRun is set, a run stays open until the test
 * releases the gate, which makes room to request, flush or destroy in the middle of it. The action
 * is declared before the debouncer so that it outlives it.
 */
#include "core/async/Debouncer.h"

#include "core/async/AsyncSemaphore.h"
#include "support/FakeClock.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QTest>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// An action that records when it started and can be held "running" until the test opens it.
class RecordingAction {
public:
    explicit RecordingAction(Clock clock)
        : _clock(std::move(clock)) {}

    // The returned function keeps a raw pointer to this object, so the object must outlive the
    // debouncer and any run still held at the gate. The lambda is no coroutine itself; it only
    // passes on the task of Run, whose frame does not depend on the lambda.
    std::function<QCoro::Task<>()> Function() {
        return [this]() -> QCoro::Task<> { return Run(); };
    }

    // Start of each run in milliseconds since this object was built, on the clock it was given.
    QList<qint64> startsMs;
    int running = 0;
    // Highest number of runs open at one time; 2 or more would mean that runs overlapped.
    int maxRunning = 0;
    int finished = 0;
    bool holdEachRun = false;
    bool throwOnRun = false;
    // Starts with no permits, so a held run waits until the test calls Release, and each Release
    // lets one run go.
    AsyncSemaphore gate{0};

private:
    QCoro::Task<> Run() {
        startsMs.append(_start.msecsTo(_clock.Now()));
        ++running;
        maxRunning = std::max(maxRunning, running);
        if (holdEachRun) {
            co_await gate.WaitAsync();
        }
        --running;
        ++finished;
        // Thrown after the counters are updated, so a failing run still counts as finished and not
        // as running.
        if (throwOnRun) {
            throw std::runtime_error("disk full");
        }
    }

    Clock _clock;
    // Initialized from _clock, so it must stay declared after it: members are initialized in
    // declaration order.
    const QDateTime _start = _clock.Now();
};

} // namespace

class DebouncerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBurstOfRequestsRunsOnceAfterTheLastPlusTheDelay_data() {
        QTest::addColumn<QList<int>>("requestsMs");
        QTest::addColumn<QList<qint64>>("runsMs");
        // Each expected time is the last request of a burst plus 300 ms: 299 gives 599, and the
        // bursts ending at 50 and 450 give 350 and 750.
        QTest::newRow("single") << QList<int>{0} << QList<qint64>{300};
        QTest::newRow("burst") << QList<int>{0, 100, 200, 299} << QList<qint64>{599};
        QTest::newRow("two bursts") << QList<int>{0, 50, 400, 450} << QList<qint64>{350, 750};
        // The clock reaches 300 before the second request is made, so the first run has already
        // started and the request opens a new wait that ends at 600.
        QTest::newRow("exactly at the deadline runs first")
            << QList<int>{0, 300} << QList<qint64>{300, 600};
    }

    void aBurstOfRequestsRunsOnceAfterTheLastPlusTheDelay() {
        QFETCH(QList<int>, requestsMs);
        QFETCH(QList<qint64>, runsMs);
        FakeClock clock;
        RecordingAction action(clock);
        Debouncer debouncer(clock, 300ms, action.Function());
        int now = 0;
        for (int at : requestsMs) {
            // Request times are absolute while Advance takes a step, hence the difference.
            clock.Advance(std::chrono::milliseconds(at - now));
            now = at;
            debouncer.Request();
            QVERIFY(debouncer.IsPending());
        }
        clock.Advance(2s);
        QCOMPARE(action.startsMs, runsMs);
        QVERIFY(!debouncer.IsPending());
        // No restarted or finished wait may leave a delay behind in the clock.
        QCOMPARE(clock.PendingDelays(), 0);
    }

    void aRequestDuringARunRunsAgainAfterItNeverAlongside() {
        FakeClock clock;
        RecordingAction action(clock);
        action.holdEachRun = true;
        Debouncer debouncer(clock, 300ms, action.Function());

        debouncer.Request();
        clock.Advance(300ms);
        QCOMPARE(action.running, 1);
        QVERIFY(debouncer.IsRunning());
        QVERIFY(!debouncer.IsPending());

        debouncer.Request();
        // The second request falls due at 600 ms while the first run is still held, so it stays
        // pending instead of starting alongside.
        clock.Advance(1s);
        QVERIFY(debouncer.IsPending());
        QCOMPARE(action.startsMs.size(), 1);

        action.gate.Release();
        QTRY_COMPARE(action.startsMs.size(), 2);
        // 1300 is the moment of the release, 300 + 1000. An overdue request runs as soon as the
        // current run ends, without a fresh delay.
        QCOMPARE(action.startsMs.last(), 1300);
        action.gate.Release();
        QTRY_COMPARE(action.finished, 2);
        QCOMPARE(action.maxRunning, 1);
        QVERIFY(!debouncer.IsRunning());
        QVERIFY(!debouncer.IsPending());
    }

    void aFailingActionIsSwallowedAndLeavesNothingPending() {
        FakeClock clock;
        RecordingAction action(clock);
        action.throwOnRun = true;
        Debouncer debouncer(clock, 300ms, action.Function());
        debouncer.Request();
        clock.Advance(300ms);
        QCOMPARE(action.finished, 1);
        QVERIFY(!debouncer.IsPending());
        QVERIFY(!debouncer.IsRunning());
        // A second round shows that the exception did not leave the debouncer stuck.
        debouncer.Request();
        clock.Advance(300ms);
        QCOMPARE(action.finished, 2);
    }

    void flushRunsThePendingActionAtOnce() {
        FakeClock clock;
        RecordingAction action(clock);
        Debouncer debouncer(clock, 300ms, action.Function());
        debouncer.Request();
        clock.Advance(100ms);
        TaskProbe<> flush(debouncer.FlushAsync());
        // The action is not held, so the whole run fits inside FlushAsync and needs no waiting.
        QVERIFY(flush.Succeeded());
        QCOMPARE(action.startsMs, QList<qint64>{100});
        QVERIFY(!debouncer.IsPending());
        QCOMPARE(clock.PendingDelays(), 0);
        // Passes the original deadline of 300 ms; the flushed request must not run a second time.
        clock.Advance(1s);
        QCOMPARE(action.startsMs.size(), 1);
    }

    void flushWithNothingPendingCompletesWithoutARun() {
        FakeClock clock;
        RecordingAction action(clock);
        Debouncer debouncer(clock, 300ms, action.Function());
        TaskProbe<> flush(debouncer.FlushAsync());
        QVERIFY(flush.Succeeded());
        QVERIFY(action.startsMs.isEmpty());
    }

    void flushWaitsForTheRunningActionAndThePendingOne() {
        FakeClock clock;
        RecordingAction action(clock);
        action.holdEachRun = true;
        Debouncer debouncer(clock, 300ms, action.Function());
        debouncer.Request();
        clock.Advance(300ms);
        debouncer.Request();

        TaskProbe<> flush(debouncer.FlushAsync());
        // Two flushes at once share the same pending run, so the action still starts only twice in
        // total.
        TaskProbe<> secondFlush(debouncer.FlushAsync());
        QVERIFY(!flush.IsDone());
        action.gate.Release();
        QTRY_COMPARE(action.startsMs.size(), 2);
        // The clock has not moved since 300 ms, so the flush started the second run without
        // waiting for its delay.
        QCOMPARE(action.startsMs.last(), 300);
        // The first run has ended, but a flush also covers the request that was pending when it
        // was called.
        QVERIFY(!flush.IsDone());
        action.gate.Release();
        QTRY_VERIFY(flush.IsDone());
        QVERIFY(flush.Succeeded());
        QVERIFY(secondFlush.Succeeded());
        QCOMPARE(action.maxRunning, 1);
    }

    void requestsFromAnotherThreadAreHandedToTheOwner() {
        FakeClock clock;
        RecordingAction action(clock);
        Debouncer debouncer(clock, 300ms, action.Function());
        std::thread([&debouncer] { debouncer.Request(); }).join();
        // The request takes effect only when the owner's event loop handles it. The fake clock
        // stands still meanwhile, so the delay still counts from 0 and the run starts at 300.
        QTRY_VERIFY(debouncer.IsPending());
        clock.Advance(300ms);
        QCOMPARE(action.startsMs, QList<qint64>{300});
    }

    void destroyingTheDebouncerDropsThePendingRun() {
        FakeClock clock;
        RecordingAction action(clock);
        {
            Debouncer debouncer(clock, 300ms, action.Function());
            debouncer.Request();
        }
        // The destructor ends the wait itself, leaving no delay that could later call into a
        // destroyed object.
        QCOMPARE(clock.PendingDelays(), 0);
        clock.Advance(1s);
        QCoreApplication::processEvents();
        QVERIFY(action.startsMs.isEmpty());
    }

    void destroyingTheDebouncerMidRunStartsNoDueRun() {
        FakeClock clock;
        RecordingAction action(clock);
        action.holdEachRun = true;
        {
            Debouncer debouncer(clock, 300ms, action.Function());
            debouncer.Request();
            clock.Advance(300ms);
            QCOMPARE(action.running, 1);
            debouncer.Request();
            // Brings the second request to its deadline while the first run is held, so the
            // debouncer is destroyed with one run open and another due.
            clock.Advance(300ms);
            QVERIFY(debouncer.IsPending());
        }
        // The open run outlives the debouncer and finishes normally; its end must not start the
        // due run.
        action.gate.Release();
        QTRY_COMPARE(action.finished, 1);
        clock.Advance(1s);
        QCoreApplication::processEvents();
        QCOMPARE(action.startsMs.size(), 1);
        QCOMPARE(action.running, 0);
    }

    void worksOnTheSystemClock() {
        RecordingAction action(Clock::System());
        Debouncer debouncer(Clock::System(), 10ms, action.Function());
        debouncer.Request();
        // Both requests come before the event loop turns, so they fall into one wait and give one
        // run.
        debouncer.Request();
        QTRY_COMPARE(action.finished, 1);
        QVERIFY(!debouncer.IsPending());
    }
};

QTEST_GUILESS_MAIN(DebouncerTest)
#include "DebouncerTest.moc"
