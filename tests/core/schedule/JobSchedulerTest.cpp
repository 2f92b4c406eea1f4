/*
 * Drives the watcher coroutine that JobScheduler starts for a job and checks when it runs the job,
 * what it writes to NextRunTime and the log, and when it ends. Time is a JumpingClock: Advance
 * moves it and lets waits expire, while ShiftWall changes only the displayed time. Runs go through
 * FakePipeline, which records timed events, and Watched ties a job, its stop source and its
 * watcher together. A case creates clock, pipeline, scheduler and watched jobs in that order,
 * since the later ones refer to the earlier, and cancels the watchers it leaves running before it
 * returns.
 */
#include "core/schedule/JobScheduler.h"

#include "core/async/AsyncSemaphore.h"
#include "core/async/CancellationSource.h"
#include "core/async/Dispatcher.h"
#include "core/async/OperationCanceledError.h"
#include "core/model/JobConfig.h"
#include "core/text/AppStrings.h"
#include "platform/LocalTimeZone.h"
#include "support/JumpingClock.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QTest>
#include <list>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The time must be written with milliseconds, as in "11:00:00.000", or parsing gives an invalid
// time. Without a zone argument the result is in local time, the zone MakeScheduler passes on.
QDateTime Local(const QString& time, QDate date = QDate(2024, 1, 15)) {
    return QDateTime(date, QTime::fromString(time, u"HH:mm:ss.zzz"));
}

QString TimeText(const QDateTime& at) {
    return at.toString(u"HH:mm:ss.zzz");
}

// Stands in for the execution pipeline: one slot for all jobs, runs that take `runTime` on the
// clock, each cancelled with the watcher that started it.
class FakePipeline {
public:
    explicit FakePipeline(JumpingClock& clock)
        : _clock(clock) {}

    JobScheduler::ExecuteJob ExecuteFor(const QString& jobName, CancellationToken watcherToken) {
        // The lambda only starts the coroutine and passes its captures on as arguments. Execute
        // takes the name and token by value, so a suspended run holds its own copies even if the
        // lambda is gone; the pipeline itself is a bare pointer and must outlive the run.
        return [this, jobName, watcherToken] { return Execute(this, jobName, watcherToken); };
    }

    // "<job> <what> <HH:mm:ss.zzz>", in order.
    QStringList events;
    std::chrono::milliseconds runTime{0};
    // Something to do at the end of each run, such as setting the clock.
    std::function<void()> afterRun;
    bool failRuns = false;

private:
    static QCoro::Task<> Execute(FakePipeline* self, QString job, CancellationToken watcherToken) {
        // The linked source is cancelled along with the watcher's token, so stopping a watcher
        // also reaches a run that is queued or under way.
        const CancellationSource execution = CancellationSource::CreateLinked(watcherToken);
        self->Record(job, u"queued"_s);
        try {
            // A wait that is cancelled never got the slot, so this handler must not release it,
            // unlike the one below. A stray Release would let two jobs run at once.
            co_await self->_slot.WaitAsync(execution.Token());
        } catch (const OperationCanceledError&) {
            self->Record(job, u"left the queue"_s);
            throw;
        }
        self->Record(job, u"started"_s);
        try {
            co_await self->_clock.Delay(self->runTime, execution.Token());
        } catch (const OperationCanceledError&) {
            // Recorded before the slot is freed, so "canceled" stands ahead of the next job's
            // "started" in the events.
            self->Record(job, u"canceled"_s);
            self->_slot.Release();
            throw;
        }
        // The expected lists put "finished" before the next job's "started" although the slot is
        // freed first. They rely on Release not resuming the waiting run on the spot.
        self->_slot.Release();
        self->Record(job, u"finished"_s);
        // Comes after "finished" is recorded, so a clock change made here cannot alter that
        // event's time.
        if (self->afterRun) {
            self->afterRun();
        }
        // Thrown once the slot is free and the events are written, so a failed run looks like a
        // good one in `events` and does not block later runs.
        if (self->failRuns) {
            throw std::runtime_error("robocopy missing");
        }
    }

    void Record(const QString& job, const QString& what) {
        events.append(job % u' ' % what % u' ' % TimeText(_clock.Now()));
    }

    JumpingClock& _clock;
    AsyncSemaphore _slot{1};
};

// A job with its watcher, as the controller keeps them.
struct Watched {
    // The scheduler gets the address of the `job` member, so a Watched must stay where it was
    // built. Copying or moving it would leave the watcher on the old object.
    Watched(JobScheduler& scheduler, FakePipeline& pipeline, const QString& name,
            const QString& cron) {
        job.SetName(name);
        job.SetScheduleTypeIndex(4);
        job.SetCronExpression(cron);
        job.SetIsEnabled(true);
        // The watcher and the runs it starts share one token, so a single `stop.Cancel()` ends
        // both.
        watcher.emplace(scheduler.StartJobWatcherAsync(
            &job, pipeline.ExecuteFor(name, stop.Token()), stop.Token()));
        // Lets the watcher reach its first wait before the constructor returns, so a case can read
        // NextRunTime or the log right away.
        JumpingClock::Settle();
    }

    QString NextRunTime() const {
        return job.NextRunTime() ? job.NextRunTime()->toString(u"yyyy-MM-dd HH:mm") : u"none"_s;
    }

    JobConfig job;
    CancellationSource stop;
    // Declared last so that it is destroyed first, while `job` and `stop` still exist. It is
    // optional because it can start only after the constructor body has filled in the job.
    std::optional<TaskProbe<>> watcher;
};

QStringList Runs(const QStringList& events, const QString& job) {
    QStringList runs;
    for (const QString& event : events) {
        // The name is matched together with " started ", so a job whose name merely begins the
        // same is not counted. From "A started 11:00:00.000" only the last field, the time, is
        // kept.
        if (event.startsWith(job % u" started ")) {
            runs.append(event.section(u' ', -1));
        }
    }
    return runs;
}

} // namespace

class JobSchedulerTest : public QObject {
    Q_OBJECT

    QList<ErrorLogItem> _log;

    JobScheduler MakeScheduler(JumpingClock& clock) {
        // The log callback holds `this` and fills the shared `_log`. The system zone has to match
        // the one used by Local, or the occurrences would fall at other hours than the rows
        // expect.
        return JobScheduler(
            clock, Dispatcher::Ui(), [this](ErrorLogItem item) { _log.append(std::move(item)); },
            QTimeZone::systemTimeZone());
    }

private Q_SLOTS:
    void initTestCase() {
        // The log messages are compared word for word with English texts, so the culture must not
        // follow the machine.
        AppStrings::SetCulture(QLocale(QLocale::English));
        // Local time as the app reads it from its start: in the zone the scheduler is given.
        LocalTimeZone::LoadOnce();
    }
    // Qt Test calls this before each data row too, so the log counts in a case start from zero.
    void init() { _log.clear(); }

    void runsEachOccurrenceOnce_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("runMinutes");
        QTest::addColumn<int>("runMs");
        QTest::addColumn<int>("clockSetAfterRunMinutes");
        QTest::addColumn<bool>("runsFail");
        QTest::addColumn<int>("advanceMinutes");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("nextRunTime");
        // 11:00 is 50 ms away, but the sleep lasts at least 100 ms, hence the start at
        // 11:00:00.050. NextRunTime still shows 11:00 because the clock stops there, before the
        // watcher has worked out the next occurrence.
        QTest::newRow("at 10:59:59.950 it sleeps the 100 ms minimum and runs at 11:00")
            << u"10:59:59.950"_s << 0 << 0 << 0 << false << 0 << QStringList{u"11:00:00.050"_s}
            << u"2024-01-15 11:00"_s;
        QTest::newRow("a run ending at 11:00:00.400 is followed by 12:00")
            << u"10:59:59.950"_s << 0 << 350 << 0 << false << 61
            << QStringList{u"11:00:00.050"_s, u"12:00:00.000"_s} << u"2024-01-15 13:00"_s;
        // The run ends at 11:00:00.400 and the clock then shows 10:00:00.400. The rest of the 61
        // minutes brings it to 11:01:00.050, past 11:00 a second time, yet the watcher goes on to
        // 12:00.
        QTest::newRow("the clock set back an hour after the run: 11:00 is not run again")
            << u"10:59:59.950"_s << 0 << 350 << -60 << false << 61 << QStringList{u"11:00:00.050"_s}
            << u"2024-01-15 12:00"_s;
        // The first run lasts from 11:00:00.050 to 12:30:00.050, so 12:00 is dropped, not made up
        // for. The clock stops at 13:05:00.050 with the second run still under way, so NextRunTime
        // has not moved on from 13:00.
        QTest::newRow("a 90-minute run skips the occurrence inside it")
            << u"10:59:59.950"_s << 90 << 0 << 0 << false << 125
            << QStringList{u"11:00:00.050"_s, u"13:00:00.000"_s} << u"2024-01-15 13:00"_s;
        QTest::newRow("a failed run is passed over")
            << u"10:59:59.950"_s << 0 << 0 << 0 << true << 61
            << QStringList{u"11:00:00.050"_s, u"12:00:00.000"_s} << u"2024-01-15 13:00"_s;
    }

    void runsEachOccurrenceOnce() {
        QFETCH(QString, start);
        QFETCH(int, runMinutes);
        QFETCH(int, runMs);
        QFETCH(int, clockSetAfterRunMinutes);
        QFETCH(bool, runsFail);
        QFETCH(int, advanceMinutes);
        QFETCH(QStringList, runs);
        QFETCH(QString, nextRunTime);
        JumpingClock clock(Local(start));
        FakePipeline pipeline(clock);
        pipeline.runTime = std::chrono::minutes(runMinutes) + std::chrono::milliseconds(runMs);
        pipeline.failRuns = runsFail;
        pipeline.afterRun = [&clock, clockSetAfterRunMinutes] {
            clock.ShiftWall(std::chrono::minutes(clockSetAfterRunMinutes));
        };
        JobScheduler scheduler = MakeScheduler(clock);
        Watched hourly(scheduler, pipeline, u"hourly"_s, u"0 * * * *"_s);
        QCOMPARE(hourly.NextRunTime(), u"2024-01-15 11:00"_s);

        // The first 100 ms are the minimum sleep, so `advanceMinutes` counts from the moment the
        // first run starts.
        clock.Advance(100ms + std::chrono::minutes(advanceMinutes));
        QCOMPARE(Runs(pipeline.events, u"hourly"_s), runs);
        QCOMPARE(hourly.NextRunTime(), nextRunTime);
        QVERIFY(!hourly.watcher->IsDone());
        // This also holds for the row whose runs throw: the watcher passes over a failed run
        // without logging it.
        QVERIFY(_log.isEmpty());

        hourly.stop.Cancel();
        QTRY_VERIFY(hourly.watcher->IsDone());
        // No delay may be left on the clock once the watcher has ended, or a timer would outlive
        // the job it was set for.
        QCOMPARE(clock.PendingDelays(), 0);
    }

    void aSleepingMachineRunsOnceOnWakingThenGoesOn() {
        JumpingClock clock(Local(u"09:30:00.000"_s));
        FakePipeline pipeline(clock);
        JobScheduler scheduler = MakeScheduler(clock);
        Watched hourly(scheduler, pipeline, u"hourly"_s, u"0 * * * *"_s);
        QCOMPARE(hourly.NextRunTime(), u"2024-01-15 10:00"_s);

        // Suspended from 09:30 to 13:20: timers stood still, the clock did not.
        clock.ShiftWall(3h + 50min);
        // The watcher was in a sleep of a minute that began at 09:30, and its timer still had 60 s
        // to go, so it wakes at 13:21:00. The 10:00 to 13:00 occurrences give one run, and the 2 s
        // left over let it move on to 14:00.
        clock.Advance(62s);
        QCOMPARE(Runs(pipeline.events, u"hourly"_s), QStringList{u"13:21:00.000"_s});
        QCOMPARE(hourly.NextRunTime(), u"2024-01-15 14:00"_s);

        clock.Advance(39min);
        QCOMPARE(Runs(pipeline.events, u"hourly"_s),
                 (QStringList{u"13:21:00.000"_s, u"14:00:00.000"_s}));
        hourly.stop.Cancel();
        QTRY_VERIFY(hourly.watcher->IsDone());
    }

    void endsWhenStoppedOrSwitchedOffAndKeepsNextRunTime_data() {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("endsWithinMs");
        QTest::newRow("stopped: at once") << true << 50;
        QTest::newRow("switched off: at its next look, within a minute") << false << 60000;
    }

    void endsWhenStoppedOrSwitchedOffAndKeepsNextRunTime() {
        QFETCH(bool, stop);
        QFETCH(int, endsWithinMs);
        JumpingClock clock(Local(u"10:58:30.000"_s));
        FakePipeline pipeline(clock);
        JobScheduler scheduler = MakeScheduler(clock);
        Watched hourly(scheduler, pipeline, u"hourly"_s, u"0 * * * *"_s);
        // At 10:58:50 the watcher is in the middle of its first sleep, so the rows show whether
        // something wakes it early.
        clock.Advance(20s);
        if (stop) {
            hourly.stop.Cancel();
        } else {
            // Switching off does not wake the sleeper. It notices at its next look, which still
            // comes before 11:00, so the job does not run.
            hourly.job.SetIsEnabled(false);
        }
        clock.Advance(std::chrono::milliseconds(endsWithinMs));
        QVERIFY(hourly.watcher->IsDone());
        QCOMPARE(clock.PendingDelays(), 0);
        // Passes 11:00 and 12:00 to show that nothing was left behind that could still start a
        // run. NextRunTime keeps its last value.
        clock.Advance(2h);
        QVERIFY(pipeline.events.isEmpty());
        QCOMPARE(hourly.NextRunTime(), u"2024-01-15 11:00"_s);
    }

    void twoJobsDueTogetherQueueOneBehindTheOther() {
        JumpingClock clock(Local(u"10:59:00.000"_s));
        FakePipeline pipeline(clock);
        pipeline.runTime = 10min;
        JobScheduler scheduler = MakeScheduler(clock);
        Watched first(scheduler, pipeline, u"A"_s, u"0 * * * *"_s);
        Watched second(scheduler, pipeline, u"B"_s, u"0 11 * * *"_s);
        clock.Advance(25min);
        // The scheduler starts both runs at 11:00 and does not wait for one before the other. It
        // is the pipeline's single slot that holds B back until 11:10.
        QCOMPARE(pipeline.events,
                 (QStringList{u"A queued 11:00:00.000"_s, u"A started 11:00:00.000"_s,
                              u"B queued 11:00:00.000"_s, u"A finished 11:10:00.000"_s,
                              u"B started 11:10:00.000"_s, u"B finished 11:20:00.000"_s}));
        QCOMPARE(first.NextRunTime(), u"2024-01-15 12:00"_s);
        // B is due once a day, so its next time is on the 16th, while the hourly A is due again at
        // 12:00.
        QCOMPARE(second.NextRunTime(), u"2024-01-16 11:00"_s);
        first.stop.Cancel();
        second.stop.Cancel();
        QTRY_VERIFY(first.watcher->IsDone() && second.watcher->IsDone());
    }

    // What deleting a job does to its watcher: the scheduled run it started is cancelled,
    // whether it waits in the queue or runs, and the watcher ends.
    void stoppingCancelsTheScheduledRun_data() {
        QTest::addColumn<QString>("stopped");
        QTest::addColumn<QStringList>("events");
        // B never got the slot, so its leaving at 11:05 does not disturb A, which still finishes
        // its 10 minutes at 11:10.
        QTest::newRow("queued") << u"B"_s
                                << QStringList{u"A queued 11:00:00.000"_s,
                                               u"A started 11:00:00.000"_s,
                                               u"B queued 11:00:00.000"_s,
                                               u"B left the queue 11:05:00.000"_s,
                                               u"A finished 11:10:00.000"_s};
        // Cancelling A frees the slot at 11:05, so B starts then and not at 11:10, and ends at
        // 11:15.
        QTest::newRow("running") << u"A"_s
                                 << QStringList{
                                        u"A queued 11:00:00.000"_s,  u"A started 11:00:00.000"_s,
                                        u"B queued 11:00:00.000"_s,  u"A canceled 11:05:00.000"_s,
                                        u"B started 11:05:00.000"_s, u"B finished 11:15:00.000"_s};
    }

    void stoppingCancelsTheScheduledRun() {
        QFETCH(QString, stopped);
        QFETCH(QStringList, events);
        JumpingClock clock(Local(u"10:59:00.000"_s));
        FakePipeline pipeline(clock);
        pipeline.runTime = 10min;
        JobScheduler scheduler = MakeScheduler(clock);
        // A list keeps its elements in place when others are added or removed, which the job
        // addresses held by the watchers depend on.
        std::list<Watched> jobs;
        jobs.emplace_back(scheduler, pipeline, u"A"_s, u"0 11 * * *"_s);
        jobs.emplace_back(scheduler, pipeline, u"B"_s, u"0 11 * * *"_s);
        Watched& victim = stopped == u"A" ? jobs.front() : jobs.back();
        clock.Advance(6min);
        victim.stop.Cancel();
        // Carries out the cancellation without moving the clock, so the watcher has to end at
        // 11:05 itself and not at some later timer.
        JumpingClock::Settle();
        QVERIFY(victim.watcher->IsDone());
        // Destroys the job only after its watcher has ended. `victim` is dangling from here on,
        // and the front element is the surviving job in both rows.
        jobs.remove_if([&victim](const Watched& watched) { return &watched == &victim; });
        clock.Advance(30min);
        QCOMPARE(pipeline.events, events);
        jobs.front().stop.Cancel();
        QTRY_VERIFY(jobs.front().watcher->IsDone());
        QCOMPARE(clock.PendingDelays(), 0);
    }

    void anUnusableExpressionClearsNextRunTimeAndWarnsOnce_data() {
        QTest::addColumn<QString>("cron");
        QTest::addColumn<QString>("reason");
        QTest::newRow("six fields")
            << u"0 0 2 * * *"_s
            << u"A cron expression has 5 fields (minute hour day month weekday); this one has 6."_s;
        QTest::newRow("malformed") << u"0 25 * * *"_s << u"Hour field: 25 is outside 0 to 23."_s;
        QTest::newRow("absent") << u""_s << u"The cron expression is empty."_s;
        // Each field of this expression is in range, so it has to be caught by finding no matching
        // date, not by a syntax check.
        QTest::newRow("never due")
            << u"0 0 30 2 *"_s
            << u"The cron expression names no date that occurs (such as 30 February)."_s;
    }

    void anUnusableExpressionClearsNextRunTimeAndWarnsOnce() {
        QFETCH(QString, cron);
        QFETCH(QString, reason);
        JumpingClock clock(Local(u"10:30:00.000"_s));
        FakePipeline pipeline(clock);
        JobScheduler scheduler = MakeScheduler(clock);
        Watched job(scheduler, pipeline, u"nightly"_s, u"0 * * * *"_s);
        QVERIFY(!job.job.IsScheduleUnusable());
        job.job.SetCronExpression(cron);
        // The watcher already holds 11:00 from the old expression and still runs then. It reads
        // the new text one second after the run, which is why the warning carries 11:00:01 and the
        // extra 2 s are needed.
        clock.Advance(30min + 2s);
        QCOMPARE(Runs(pipeline.events, u"nightly"_s), QStringList{u"11:00:00.000"_s});
        QCOMPARE(job.NextRunTime(), u"none"_s);
        QVERIFY(job.job.IsScheduleUnusable());
        QCOMPARE(_log.size(), 1);
        QCOMPARE(_log[0].LogType, u"WARNING"_s);
        QCOMPARE(_log[0].JobName, u"nightly"_s);
        QCOMPARE(_log[0].Message, u"Schedule not usable, the job will not run automatically: "_s %
                                      reason % u"\r\n(Cron: "_s % cron % u")"_s);
        QCOMPARE(_log[0].Timestamp, Local(u"11:00:01.000"_s));

        // The watcher looks again each minute, so about ten more looks at the same bad text must
        // add no second warning.
        clock.Advance(10min);
        QCOMPARE(_log.size(), 1);
        QCOMPARE(Runs(pipeline.events, u"nightly"_s).size(), 1);

        // Another unusable text is reported again; a corrected one is picked up within a minute.
        job.job.SetCronExpression(u"0 0 * * * *"_s);
        clock.Advance(60s);
        // In the "six fields" row the new text fails for the same reason as the first, yet it is
        // reported. What counts as a repeat is the text, not the reason.
        QCOMPARE(_log.size(), 2);
        job.job.SetCronExpression(u"30 11 * * *"_s);
        clock.Advance(60s);
        QCOMPARE(job.NextRunTime(), u"2024-01-15 11:30"_s);
        QVERIFY(!job.job.IsScheduleUnusable());
        clock.Advance(20min);
        QCOMPARE(Runs(pipeline.events, u"nightly"_s),
                 (QStringList{u"11:00:00.000"_s, u"11:30:00.000"_s}));
        QCOMPARE(_log.size(), 2);
        job.stop.Cancel();
        QTRY_VERIFY(job.watcher->IsDone());
    }

    void anUnexpectedFailureIsLoggedAndTheWatcherGoesOn() {
        JumpingClock clock(Local(u"10:58:30.000"_s));
        FakePipeline pipeline(clock);
        JobScheduler scheduler = MakeScheduler(clock);
        // Has to be set before the watcher starts, so that the watcher's first reading of the
        // clock is the one that throws.
        clock.FailNextNow();
        Watched hourly(scheduler, pipeline, u"hourly"_s, u"0 * * * *"_s);
        QCOMPARE(hourly.NextRunTime(), u"none"_s);
        QCOMPARE(_log.size(), 1);
        QCOMPARE(_log[0].LogType, u"ERROR"_s);
        QCOMPARE(_log[0].JobName, u"hourly"_s);
        QCOMPARE(_log[0].Message, u"Scheduler failure, retrying in a minute: clock unreadable"_s);

        // The retry comes at 10:59:30, still ahead of the 11:00 occurrence, so the failure costs
        // no run.
        clock.Advance(60s);
        QCOMPARE(hourly.NextRunTime(), u"2024-01-15 11:00"_s);
        clock.Advance(31s);
        QCOMPARE(Runs(pipeline.events, u"hourly"_s), QStringList{u"11:00:00.000"_s});
        QCOMPARE(_log.size(), 1);
        hourly.stop.Cancel();
        QTRY_VERIFY(hourly.watcher->IsDone());
    }

    void aDestroyedJobEndsItsWatcher() {
        JumpingClock clock(Local(u"10:59:00.000"_s));
        FakePipeline pipeline(clock);
        JobScheduler scheduler = MakeScheduler(clock);
        auto job = std::make_unique<JobConfig>();
        job->SetCronExpression(u"* * * * *"_s);
        job->SetIsEnabled(true);
        TaskProbe<> watcher(
            scheduler.StartJobWatcherAsync(job.get(), pipeline.ExecuteFor({}, {}), {}));
        // Destroys the job while the watcher still has its raw pointer. No stop source is
        // cancelled in this case, so the watcher has to notice the loss by itself.
        job.reset();
        // The job would have been due at 11:00 and 11:01, so an empty event list shows that
        // neither occurrence was started.
        clock.Advance(2min);
        QVERIFY(watcher.IsDone());
        QVERIFY(pipeline.events.isEmpty());
        QCOMPARE(clock.PendingDelays(), 0);
    }
};

QTEST_GUILESS_MAIN(JobSchedulerTest)
#include "JobSchedulerTest.moc"
