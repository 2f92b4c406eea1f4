/*
 * Feeds JobHealth::Of fixed combinations of job, run record and clock time and checks the single
 * problem it reports, then checks how AttentionSummary turns such problems into tooltip lines. A
 * `_data` method fills rows that Qt Test hands one at a time to the method of the same name. The
 * time comes from a FakeClock and the zone is UTC, so neither the machine's clock nor a daylight
 * saving change can move a result. The class holds no fields, so no case depends on another.
 */
#include "core/schedule/JobHealth.h"

#include "core/model/JobConfig.h"
#include "core/schedule/AttentionSummary.h"
#include "support/FakeClock.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Qt Test stores row values by meta-type, so the enum must be declared as one before `addColumn`
// and `QFETCH` can use it.
Q_DECLARE_METATYPE(JobHealth::Problem)

class JobHealthTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An hourly job that last ran at 08:00, judged at the clock's time (10:00 on the fake
    // clock plus `advance`) against its stored run.
    void problem_data() {
        QTest::addColumn<QString>("cron");
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<bool>("isUnusable");
        QTest::addColumn<QString>("lastRunEnd");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("advanceMinutes");
        QTest::addColumn<JobHealth::Problem>("problem");

        using P = JobHealth::Problem;
        QTest::newRow("ran at the last occurrence")
            << u"0 * * * *"_s << true << false << u"10:00"_s << 1 << 0 << P::None;
        // The last run ended at 09:00, so the 10:00 occurrence is missed. At 10:10 it is exactly
        // 10 minutes late, which still counts as within the grace; the 10:11 of the next row is
        // past it. Together the two rows fix the limit as inclusive.
        QTest::newRow("missed occurrence, still within the grace")
            << u"0 * * * *"_s << true << false << u"09:00"_s << 1 << 10 << P::None;
        QTest::newRow("missed occurrence past the grace")
            << u"0 * * * *"_s << true << false << u"09:00"_s << 1 << 11 << P::Overdue;
        // At 10:00 the 10:00 occurrence is only just due, so it is the missed 09:00 one, an hour
        // late, that makes this job overdue.
        QTest::newRow("missed long ago")
            << u"0 * * * *"_s << true << false << u"08:00"_s << 0 << 0 << P::Overdue;
        QTest::newRow("disabled is never overdue")
            << u"0 * * * *"_s << false << false << u"08:00"_s << 0 << 0 << P::None;
        // With no end time the job has neither a LastRun nor a record, so there is no point from
        // which to count a missed occurrence.
        QTest::newRow("never ran")
            << u"0 * * * *"_s << true << false << QString() << 0 << 0 << P::None;
        // Exit code 1 gave None in the rows above, while 8, 16 and -1 give Failed, so a plain
        // non-zero test would be wrong. The run ended at the current time, which keeps lateness
        // out of these rows.
        QTest::newRow("copy errors")
            << u"0 * * * *"_s << true << false << u"10:00"_s << 8 << 0 << P::Failed;
        QTest::newRow("fatal error")
            << u"0 * * * *"_s << true << false << u"10:00"_s << 16 << 0 << P::Failed;
        QTest::newRow("could not start")
            << u"0 * * * *"_s << true << false << u"10:00"_s << -1 << 0 << P::Failed;
        // Disabling a job hides lateness but not a failed run: compare this row with the disabled
        // one above.
        QTest::newRow("a failed disabled job still needs attention")
            << u"0 * * * *"_s << false << false << u"10:00"_s << 8 << 0 << P::Failed;
        // Two problems hold at once here, exit code 8 and an unusable schedule. Of returns one
        // value, so the row fixes which of them wins.
        QTest::newRow("unusable schedule comes first")
            << u"0 0 30 2 *"_s << true << true << u"10:00"_s << 8 << 0 << P::UnusableSchedule;
        QTest::newRow("unusable but disabled")
            << u"0 0 30 2 *"_s << false << true << QString() << 0 << 0 << P::None;
    }

    void problem() {
        QFETCH(QString, cron);
        QFETCH(bool, isEnabled);
        QFETCH(bool, isUnusable);
        QFETCH(QString, lastRunEnd);
        QFETCH(int, exitCode);
        QFETCH(int, advanceMinutes);
        QFETCH(JobHealth::Problem, problem);

        const QTimeZone zone = QTimeZone::utc();
        FakeClock clock(QDateTime(QDate(2024, 1, 15), QTime(10, 0), zone));
        JobConfig job;
        job.SetCronExpression(cron);
        job.SetIsEnabled(isEnabled);
        job.SetIsScheduleUnusable(isUnusable);
        std::optional<RunRecord> record;
        // LastRun and the record are set together or not at all, so these rows never have the two
        // disagree; recordNewerThanTheJob covers that.
        if (!lastRunEnd.isEmpty()) {
            const QDateTime end(QDate(2024, 1, 15), QTime::fromString(lastRunEnd, u"HH:mm"_s),
                                zone);
            job.SetLastRun(end);
            record =
                RunRecord{.JobId = job.Id(), .Result = {}, .ExitCode = exitCode, .EndTime = end};
        }
        // The clock moves only after the run is stored, so `advance` is the job's extra lateness
        // and leaves the run's end time alone.
        clock.Advance(std::chrono::minutes(advanceMinutes));

        QCOMPARE(JobHealth::Of(job, record, clock, zone), problem);
        // Holds in both directions: None must have no reason text, and each problem used in the
        // rows must have one.
        QCOMPARE(JobHealth::Reason(problem).isEmpty(), problem == JobHealth::Problem::None);
    }

    // A run recorded after the job's LastRun was saved counts too: the job is not overdue.
    void recordNewerThanTheJob() {
        const QTimeZone zone = QTimeZone::utc();
        FakeClock clock(QDateTime(QDate(2024, 1, 15), QTime(10, 30), zone));
        JobConfig job;
        job.SetCronExpression(u"0 * * * *"_s);
        job.SetIsEnabled(true);
        job.SetLastRun(QDateTime(QDate(2024, 1, 15), QTime(6, 0), zone));
        const RunRecord record{.JobId = job.Id(),
                               .Result = {},
                               .ExitCode = 0,
                               .EndTime = QDateTime(QDate(2024, 1, 15), QTime(10, 1), zone)};
        // Counted from the record's 10:01 the next occurrence is 11:00, so nothing is missed at
        // 10:30.
        QCOMPARE(JobHealth::Of(job, record, clock, zone), JobHealth::Problem::None);
        // Without the record only the LastRun of 06:00 is left, and the 07:00 occurrence is long
        // past the grace. This shows that the None above came from the record.
        QCOMPARE(JobHealth::Of(job, std::nullopt, clock, zone), JobHealth::Problem::Overdue);
    }

    // An hourly job whose last run ended at 08:00, judged at 10:00 while it is in the pipeline:
    // the missed 09:00 occurrence no longer counts once a run has started, and a queued job is
    // overdue only when it has waited longer than the grace.
    void inThePipeline_data() {
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("queuedSince");
        QTest::addColumn<bool>("isRunning");
        QTest::addColumn<JobHealth::Problem>("problem");

        using P = JobHealth::Problem;
        QTest::newRow("outside the pipeline") << true << 0 << QString() << false << P::Overdue;
        QTest::newRow("running") << true << 0 << QString() << true << P::None;
        // Being in a run excuses lateness only. The stored exit code 16 still stands until a newer
        // record replaces it.
        QTest::newRow("running after a failed run") << true << 16 << QString() << true << P::Failed;
        // 09:50 to 10:00 is a wait of exactly 10 minutes and passes; 09:49 makes it 11 and is
        // overdue. The limit is inclusive, as it is for a missed occurrence.
        QTest::newRow("queued within the grace") << true << 0 << u"09:50"_s << false << P::None;
        QTest::newRow("queued past the grace") << true << 0 << u"09:49"_s << false << P::Overdue;
        QTest::newRow("disabled, queued by hand past the grace")
            << false << 0 << u"09:00"_s << false << P::None;
    }

    void inThePipeline() {
        QFETCH(bool, isEnabled);
        QFETCH(int, exitCode);
        QFETCH(QString, queuedSince);
        QFETCH(bool, isRunning);
        QFETCH(JobHealth::Problem, problem);

        const QTimeZone zone = QTimeZone::utc();
        const auto at = [&zone](const QString& time) {
            return QDateTime(QDate(2024, 1, 15), QTime::fromString(time, u"HH:mm"_s), zone);
        };
        FakeClock clock(at(u"10:00"_s));
        JobConfig job;
        job.SetCronExpression(u"0 * * * *"_s);
        job.SetIsEnabled(isEnabled);
        job.SetLastRun(at(u"08:00"_s));
        const RunRecord record{
            .JobId = job.Id(), .Result = {}, .ExitCode = exitCode, .EndTime = at(u"08:00"_s)};
        JobHealth::PipelineState pipeline;
        pipeline.IsRunning = isRunning;
        // An empty text leaves QueuedSince unset, which is how a job that is not waiting is told
        // from one that is.
        if (!queuedSince.isEmpty()) {
            pipeline.QueuedSince = at(queuedSince);
        }

        QCOMPARE(JobHealth::Of(job, record, clock, zone, pipeline), problem);
    }

    // The tray names at most five jobs with their reasons and counts the rest.
    void tooltip_data() {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QStringList>("lines");

        // Taking the text from Reason keeps these rows about layout and limits, so rewording a
        // reason does not break them.
        const QString failed = JobHealth::Reason(JobHealth::Problem::Failed);
        QTest::newRow("none") << 0 << QStringList{u"Quillmere"_s};
        QTest::newRow("two") << 2
                             << QStringList{u"Quillmere"_s, u"Job 1: "_s + failed,
                                            u"Job 2: "_s + failed};
        QStringList five{u"Quillmere"_s};
        for (int i = 1; i <= 5; ++i) {
            five.append(u"Job %1: "_s.arg(i) + failed);
        }
        QTest::newRow("five") << 5 << five;
        // The temporary copy takes the extra line, so `five` itself stays as it was. Seven jobs
        // give the title, five names and the 2 left over.
        QTest::newRow("seven") << 7 << (QStringList(five) << u"and 2 more"_s);
    }

    void tooltip() {
        QFETCH(int, failing);
        QFETCH(QStringList, lines);

        // A healthy entry leads the list in each row. It must be neither named nor counted: if it
        // were, "none" would gain a line and "seven" would end in "and 3 more".
        QList<AttentionSummary::Entry> entries{{u"Healthy"_s, JobHealth::Problem::None}};
        for (int i = 1; i <= failing; ++i) {
            entries.append({u"Job %1"_s.arg(i), JobHealth::Problem::Failed});
        }
        QCOMPARE(AttentionSummary::TooltipText(u"Quillmere"_s, entries).split(u'\n'), lines);
    }
};

QTEST_GUILESS_MAIN(JobHealthTest)
#include "JobHealthTest.moc"
