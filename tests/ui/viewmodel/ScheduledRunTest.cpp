#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/model/LogListModel.h"
#include "core/schedule/CronExpression.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "support/ControllerFixture.h"
#include "support/FakeClock.h"
#include "support/PropertyNames.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using TestFiles::ReadAll;
using TestFiles::WriteAll;

namespace {

// Waits on real processes: generous for loaded and sanitizer runs, and free when they end sooner.
constexpr int ProcessWait = 60000;

// The clock starts at 10:00 local time.
QDateTime At(const QString& time) {
    return QDateTime(QDate(2024, 1, 15), QTime::fromString(time, u"HH:mm"));
}

// A robocopy that holds its run while "hold" exists in the source folder ($1) and writes its
// process id to "pid" there.
constexpr char HoldingRobocopy[] = "#!/bin/sh\n"
                                   "echo $$ > \"$1/pid\"\n"
                                   "while [ -e \"$1/hold\" ]; do sleep 0.02; done\n"
                                   "exit 1\n";

} // namespace

// The schedule watchers as the controller runs them: started with the app, restarted by the
// editor's save and the schedule switch, stopped by deletion; the runs go through the real
// execution pipeline, on the fake clock.
class ScheduledRunTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> _clock;
    std::optional<ControllerFixture> _app;

    QString Path(const QString& name) const { return _app->Path(name); }
    MainWindowViewModel* MakeViewModel() { return _app->Start(); }

    // A stored job over folders of its own, scheduled by `cron`.
    std::unique_ptr<JobConfig> MakeJob(const QString& name, const QString& cron, bool isEnabled) {
        auto job = std::make_unique<JobConfig>();
        job->SetName(name);
        QDir().mkpath(Path(name));
        job->SetSourcePath(Path(name));
        job->SetDestinationPath(Path(name + u"-copy"_s));
        job->SetScheduleTypeIndex(4);
        job->SetCronExpression(cron);
        job->SetIsEnabled(isEnabled);
        return job;
    }

    bool Store(const JobsJsonCodec::Jobs& jobs) {
        QDir().mkpath(Path(u"Data"_s));
        return WriteAll(_app->Paths().JobsFile(), JobsJsonCodec::Write(jobs));
    }

    // The schedule switch of the one job in jobs.json; none before the file is written.
    std::optional<bool> StoredIsEnabled() const {
        const QByteArray bytes = ReadAll(_app->Paths().JobsFile());
        const auto jobs = bytes.isEmpty() ? std::nullopt : JobsJsonCodec::Read(bytes);
        if (!jobs || jobs->size() != 1) {
            return std::nullopt;
        }
        return jobs->front()->IsEnabled();
    }

    // Lets `by` pass on the fake clock in steps, running what the event loop has queued after each.
    void Advance(std::chrono::milliseconds by) {
        constexpr std::chrono::milliseconds step = 500ms;
        for (auto left = by; left > 0ms; left -= step) {
            _clock->Advance(std::min(left, step));
            QCoreApplication::processEvents();
        }
    }

    // The log's entries of `jobName` as "TYPE first line of the message", oldest first.
    QStringList LogOf(const QString& jobName) const {
        QStringList lines;
        const LogListModel& logs = _app->Logs();
        for (int row = 0; row < logs.Count(); ++row) {
            const ErrorLogItem& item = logs.At(row);
            if (item.JobName == jobName) {
                lines.append(item.LogType + u' ' + item.Message.section(u"\r\n"_s, 0, 0));
            }
        }
        return lines;
    }

    JobConfig* Listed(const QString& name) const { return _app->Listed(name); }

    void UseHoldingRobocopy() {
        QVERIFY(WriteAll(Path(u"bin/robocopy"_s), HoldingRobocopy));
        QVERIFY(QFile::setPermissions(Path(u"bin/robocopy"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        _app->UseRobocopy(Path(u"bin/robocopy"_s));
    }

private Q_SLOTS:
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    void init() {
        _clock = std::make_unique<FakeClock>();
        _app.emplace(*_clock, [this](std::chrono::milliseconds by) { _clock->Advance(by); });
        QVERIFY(_app->IsValid());
        QDir().mkpath(Path(u"bin"_s));
    }

    void cleanup() {
        for (const QString& folder : QDir(Path({})).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile::remove(Path(folder + u"/hold"_s));
        }
        _app.reset();
        _clock.reset();
    }

    // At start every enabled job gets its watcher; an unusable text is reported, not promised.
    void startUpWatchesTheEnabledJobsAndRunsThemWhenDue() {
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(MakeJob(u"Hourly"_s, u"0 * * * *"_s, true));
        jobs.push_back(MakeJob(u"Switched off"_s, u"0 * * * *"_s, false));
        jobs.push_back(MakeJob(u"Broken"_s, u"61 * * * *"_s, true));
        QVERIFY(Store(jobs));
        QVERIFY(WriteAll(Path(u"Hourly/data.txt"_s), "hourly"));

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        JobConfig* hourly = Listed(u"Hourly"_s);
        QTRY_COMPARE_WITH_TIMEOUT(hourly->NextRunTime(), std::optional(At(u"11:00"_s)),
                                  ProcessWait);
        QCOMPARE(Listed(u"Switched off"_s)->NextRunTime(), std::nullopt);
        QCOMPARE(Listed(u"Broken"_s)->NextRunTime(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(Listed(u"Broken"_s)->IsScheduleUnusable(), ProcessWait);
        QVERIFY(!hourly->IsScheduleUnusable());
        QVERIFY(!Listed(u"Switched off"_s)->IsScheduleUnusable());
        QTRY_COMPARE_WITH_TIMEOUT(LogOf(u"Broken"_s).size(), 1, ProcessWait);
        QVERIFY(LogOf(u"Broken"_s).constFirst().startsWith(u"WARNING Schedule not usable"_s));

        // Due at 11:00: the real engine copies, the run is logged as scheduled.
        Advance(60min);
        QTRY_COMPARE_WITH_TIMEOUT(hourly->Status(), u"Success Code: 1"_s, 20000);
        QCOMPARE(ReadAll(Path(u"Hourly-copy/data.txt"_s)), QByteArray("hourly"));
        QCOMPARE(hourly->LastRun(), std::optional(At(u"11:00"_s)));
        // The run's result follows its end: one file of six bytes.
        QTRY_COMPARE_WITH_TIMEOUT(LogOf(u"Hourly"_s).size(), 4, ProcessWait);
        QStringList hourlyLog = LogOf(u"Hourly"_s);
        QVERIFY2(hourlyLog.takeLast().startsWith(u"INFO Copied 1 file (6 B)"_s),
                 qPrintable(LogOf(u"Hourly"_s).join(u'|')));
        QCOMPARE(hourlyLog, (QStringList{u"INFO Added to execution queue"_s,
                                         u"INFO Backup started"_s, u"SUCCESS Backup finished"_s}));
        Advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(hourly->NextRunTime(), std::optional(At(u"12:00"_s)),
                                  ProcessWait);
        QCOMPARE(Listed(u"Switched off"_s)->LastRun(), std::nullopt);
        QCOMPARE(LogOf(u"Switched off"_s), QStringList{});
    }

    // The editor's schedule switch: on starts a watcher, off stops it and keeps the time shown;
    // each saves and says so, after the save's own text.
    void scheduleSwitchStartsAndStopsTheWatcher() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->AddJob();
        JobConfig* job = viewModel->SelectedJob();
        QCOMPARE(job->NextRunTime(), std::nullopt);
        QDir().mkpath(Path(u"Nightly"_s));
        viewModel->EditingJob()->SetName(u"Nightly"_s);
        viewModel->EditingJob()->SetSourcePath(Path(u"Nightly"_s));
        viewModel->EditingJob()->SetDestinationPath(Path(u"Nightly-copy"_s));
        viewModel->EditingJob()->SetScheduleTypeIndex(1);
        viewModel->EditingJob()->SetScheduleMinute(30);

        viewModel->EditingJob()->SetIsEnabled(true);
        viewModel->SaveJob();
        QCOMPARE(viewModel->StatusMessage(), u"Settings saved for 'Nightly'"_s);
        QTRY_COMPARE_WITH_TIMEOUT(viewModel->StatusMessage(), u"Schedule enabled for 'Nightly'"_s,
                                  ProcessWait);
        QTRY_COMPARE_WITH_TIMEOUT(job->NextRunTime(), std::optional(At(u"10:30"_s)), ProcessWait);
        Advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(StoredIsEnabled(), std::optional(true), ProcessWait);

        viewModel->EditingJob()->SetIsEnabled(false);
        viewModel->SaveJob();
        QTRY_COMPARE_WITH_TIMEOUT(viewModel->StatusMessage(), u"Schedule disabled for 'Nightly'"_s,
                                  ProcessWait);
        QCOMPARE(job->NextRunTime(), std::optional(At(u"10:30"_s)));
        Advance(2h);
        QTest::qWait(200);
        QCOMPARE(job->LastRun(), std::nullopt);
        QCOMPARE(LogOf(u"Nightly"_s), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(StoredIsEnabled(), std::optional(false), ProcessWait);
    }

    // Two jobs due at the same minute queue one behind the other. Deleting the waiting one takes
    // it out of the queue; saving the running one restarts its watcher, which ends its run.
    void stoppingAWatcherCancelsItsScheduledRun() {
        UseHoldingRobocopy();
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(MakeJob(u"First"_s, u"0 11 * * *"_s, true));
        jobs.push_back(MakeJob(u"Second"_s, u"0 11 * * *"_s, true));
        QVERIFY(Store(jobs));
        QVERIFY(WriteAll(Path(u"First/hold"_s), {}));
        QVERIFY(WriteAll(Path(u"Second/hold"_s), {}));

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        JobConfig* first = Listed(u"First"_s);
        JobConfig* second = Listed(u"Second"_s);
        Advance(60min);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(u"First/pid"_s)), ProcessWait);
        const qint64 pid = ReadAll(Path(u"First/pid"_s)).trimmed().toLongLong();
        QCOMPARE(first->Status(), AppStrings::StatusJobRunning());
        QCOMPARE(second->Status(), AppStrings::StatusJobQueued());

        viewModel->SetSelectedJob(second);
        viewModel->DeleteJob();
        QTRY_COMPARE_WITH_TIMEOUT(LogOf(u"Second"_s).size(), 2, ProcessWait);
        QCOMPARE(LogOf(u"Second"_s).constLast(), u"WARNING Removed from execution queue"_s);
        QVERIFY(TestProcesses::IsAlive(pid));
        QCOMPARE(first->Status(), AppStrings::StatusJobRunning());

        viewModel->SetSelectedJob(first);
        viewModel->SaveJob();
        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(pid), ProcessWait);
        QTRY_COMPARE_WITH_TIMEOUT(first->Status(), AppStrings::StatusJobCanceled(), ProcessWait);
        // The new watcher waits for the next day's run; the deleted job never started.
        QTRY_COMPARE_WITH_TIMEOUT(first->NextRunTime(), std::optional(At(u"11:00"_s).addDays(1)),
                                  ProcessWait);
        QVERIFY(!QFile::exists(Path(u"Second/pid"_s)));
    }

    // At exit the watchers stop first: a job due while the app winds down is not started.
    void exitStopsTheWatchers() {
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(MakeJob(u"Hourly"_s, u"0 * * * *"_s, true));
        QVERIFY(Store(jobs));
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QTRY_COMPARE_WITH_TIMEOUT(Listed(u"Hourly"_s)->NextRunTime(), std::optional(At(u"11:00"_s)),
                                  ProcessWait);

        TaskProbe<> flushed(viewModel->FlushAsync());
        Advance(2h);
        QTRY_VERIFY_WITH_TIMEOUT(flushed.IsDone(), ProcessWait);
        QTest::qWait(100);
        QCOMPARE(LogOf(u"Hourly"_s), QStringList{});
        QCOMPARE(Listed(u"Hourly"_s)->LastRun(), std::nullopt);
    }

    void editingCronError_data() {
        QTest::addColumn<int>("scheduleType");
        QTest::addColumn<QString>("cron");
        QTest::addColumn<QString>("error");

        const auto reasonOf = [](const QString& text) {
            return CronExpression::Parse(text).Error();
        };
        QTest::newRow("hourly preset") << 1 << QString() << QString();
        QTest::newRow("custom, usable") << 4 << u"*/15 8-18 * * MON-FRI"_s << QString();
        QTest::newRow("custom, out of range") << 4 << u"61 * * * *"_s << reasonOf(u"61 * * * *"_s);
        QTest::newRow("custom, six fields") << 4 << u"0 0 * * * *"_s << reasonOf(u"0 0 * * * *"_s);
        QTest::newRow("custom, empty") << 4 << u""_s << AppStrings::ErrCronEmpty();
        QTest::newRow("custom, 30 February")
            << 4 << u"0 0 30 2 *"_s << AppStrings::ErrCronNeverDue();
    }

    // The reason beside the cron field follows the working copy's text.
    void editingCronError() {
        QFETCH(int, scheduleType);
        QFETCH(QString, cron);
        QFETCH(QString, error);

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->AddJob();
        QCOMPARE(viewModel->EditingCronError(), QString());
        QSignalSpy changed(viewModel, &MainWindowViewModel::PropertyChanged);
        viewModel->EditingJob()->SetScheduleTypeIndex(scheduleType);
        if (!cron.isNull()) {
            viewModel->EditingJob()->SetCronExpression(cron);
        }
        QCOMPARE(viewModel->EditingCronError(), error);
        const qsizetype notified =
            PropertyNames::Caught<MainWindowViewModel>(changed).count(u"EditingCronError"_s);
        QCOMPARE(notified, error.isEmpty() ? 0 : 1);

        // Discarding the edit goes back to the listed job's usable text.
        viewModel->CancelEditJob();
        QCOMPARE(viewModel->EditingCronError(), QString());
    }
};

QTEST_MAIN(ScheduledRunTest)
#include "ScheduledRunTest.moc"
