#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/model/LogListModel.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "support/ControllerFixture.h"
#include "support/JumpingClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QDir>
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

QDateTime At(const QString& dateTime) {
    return QDateTime::fromString(dateTime, u"yyyy-MM-dd HH:mm:ss"_s);
}

std::optional<QDateTime> Maybe(const QString& dateTime) {
    return dateTime.isEmpty() ? std::nullopt : std::optional(At(dateTime));
}

} // namespace

// Runs missed while the app was closed, caught up once at start, through the controller and the
// real engine, on a fake clock that can also jump as a sleeping machine's does.
class MissedRunTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<JumpingClock> _clock;
    std::optional<ControllerFixture> _app;

    QString Path(const QString& name) const { return _app->Path(name); }
    DataPaths Paths() const { return _app->Paths(); }
    MainWindowViewModel* MakeViewModel() { return _app->Start(); }
    void CloseViewModel() { _app->Close(); }

    // A nightly job at 02:00 over a source folder with one file, as stored by an earlier session.
    std::unique_ptr<JobConfig> MakeNightlyJob(const QString& lastRun, const QString& savedAt) {
        auto job = std::make_unique<JobConfig>();
        job->SetName(u"Nightly"_s);
        QDir().mkpath(Path(u"Nightly"_s));
        job->SetSourcePath(Path(u"Nightly"_s));
        job->SetDestinationPath(Path(u"Nightly-copy"_s));
        job->SetScheduleTypeIndex(0);
        job->SetScheduleHour(2);
        job->SetScheduleMinute(0);
        job->SetIsEnabled(true);
        job->SetLastRun(Maybe(lastRun));
        job->SetScheduleSavedAt(Maybe(savedAt));
        return job;
    }

    bool Store(const JobsJsonCodec::Jobs& jobs, bool useCatchUp) {
        AppSettings settings;
        settings.SetUseMissedRunCatchUp(useCatchUp);
        settings.SetPreventSleepAlways(false);
        QDir().mkpath(Path(u"Data"_s));
        return WriteAll(Paths().JobsFile(), JobsJsonCodec::Write(jobs)) &&
               WriteAll(Paths().SettingsFile(), SettingsJsonCodec::Write(settings));
    }

    const LogListModel* Logs() const { return &_app->Logs(); }

    // The triggers of the job's finished runs, oldest first.
    QStringList FinishedRuns(const QString& jobName) const {
        QStringList triggers;
        for (int row = 0; row < Logs()->Count(); ++row) {
            const ErrorLogItem& item = Logs()->At(row);
            for (const QString& trigger :
                 {AppStrings::TriggerMissed(), AppStrings::TriggerScheduled()}) {
                // Whatever the result: a run with nothing new to copy ends with 0.
                const QString finished =
                    CompositeFormat::Format(AppStrings::LogBackupFinished(), {trigger, {}});
                if (item.JobName == jobName && item.Message.startsWith(finished.chopped(1))) {
                    triggers.append(trigger);
                }
            }
        }
        return triggers;
    }

    int EntriesOf(const QString& jobName) const {
        int count = 0;
        for (int row = 0; row < Logs()->Count(); ++row) {
            count += Logs()->At(row).JobName == jobName ? 1 : 0;
        }
        return count;
    }

    JobConfig* Listed(const QString& name) const { return _app->Listed(name); }

private Q_SLOTS:
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    void init() {
        _clock = std::make_unique<JumpingClock>(At(u"2024-01-15 10:00:00"_s));
        _app.emplace(*_clock, [this](std::chrono::milliseconds by) { _clock->Advance(by); });
        QVERIFY(_app->IsValid());
    }

    void cleanup() {
        _app.reset();
        _clock.reset();
    }

    // The app starts at 10:00 on 15 January; the job runs nightly at 02:00.
    void startUpCatchesUpOnce_data() {
        QTest::addColumn<bool>("useCatchUp");
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<QString>("lastRun");
        QTest::addColumn<QString>("savedAt");
        QTest::addColumn<bool>("runs");

        const QString longAgo = u"2024-01-01 12:00:00"_s;
        QTest::newRow("closed over one nightly time")
            << true << true << u"2024-01-14 02:00:05"_s << longAgo << true;
        QTest::newRow("closed over three nightly times: one run")
            << true << true << u"2024-01-12 02:00:05"_s << longAgo << true;
        QTest::newRow("closed over none")
            << true << true << u"2024-01-15 02:00:05"_s << longAgo << false;
        QTest::newRow("the option off (the default)")
            << false << true << u"2024-01-12 02:00:05"_s << longAgo << false;
        QTest::newRow("the job switched off")
            << true << false << u"2024-01-12 02:00:05"_s << longAgo << false;
        QTest::newRow("never saved with its schedule (an older jobs.json)")
            << true << true << u"2024-01-12 02:00:05"_s << QString() << false;
        QTest::newRow("schedule saved after the missed time")
            << true << true << u"2024-01-12 02:00:05"_s << u"2024-01-15 09:00:00"_s << false;
    }

    void startUpCatchesUpOnce() {
        QFETCH(bool, useCatchUp);
        QFETCH(bool, isEnabled);
        QFETCH(QString, lastRun);
        QFETCH(QString, savedAt);
        QFETCH(bool, runs);
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(MakeNightlyJob(lastRun, savedAt));
        jobs.back()->SetIsEnabled(isEnabled);
        QVERIFY(WriteAll(Path(u"Nightly/data.txt"_s), "nightly"));
        QVERIFY(Store(jobs, useCatchUp));

        QVERIFY(MakeViewModel());
        JobConfig* job = Listed(u"Nightly"_s);
        if (runs) {
            QTRY_COMPARE_WITH_TIMEOUT(FinishedRuns(u"Nightly"_s),
                                      QStringList{AppStrings::TriggerMissed()}, ProcessWait);
            QCOMPARE(ReadAll(Path(u"Nightly-copy/data.txt"_s)), QByteArray("nightly"));
            QCOMPARE(job->LastRun(), std::optional(At(u"2024-01-15 10:00:00"_s)));
            QCOMPARE(job->Status(), u"Success Code: 1"_s);
        }
        // The watcher goes on with the next night, and nothing more runs meanwhile.
        _clock->Advance(3min);
        QTest::qWait(100);
        QCOMPARE(FinishedRuns(u"Nightly"_s),
                 runs ? QStringList{AppStrings::TriggerMissed()} : QStringList{});
        // Queued, started, finished and its result.
        QCOMPARE(EntriesOf(u"Nightly"_s), runs ? 4 : 0);
        QCOMPARE(job->NextRunTime(),
                 isEnabled ? std::optional(At(u"2024-01-16 02:00:00"_s)) : std::nullopt);
        if (!runs) {
            QCOMPARE(job->LastRun(), Maybe(lastRun));
        }
    }

    // The moment of the schedule's save follows the editor: adding, saving and switching the
    // schedule on stamp it; a duplicate has none until it is switched on.
    void theScheduleIsSavedWithTheJob() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->AddJob();
        JobConfig* job = viewModel->SelectedJob();
        QCOMPARE(job->ScheduleSavedAt(), std::optional(At(u"2024-01-15 10:00:00"_s)));

        _clock->Advance(5min);
        viewModel->EditingJob()->SetScheduleHour(23);
        viewModel->SaveJob();
        QCOMPARE(job->ScheduleSavedAt(), std::optional(At(u"2024-01-15 10:05:00"_s)));

        _clock->Advance(5min);
        job->SetIsEnabled(true);
        QCOMPARE(job->ScheduleSavedAt(), std::optional(At(u"2024-01-15 10:10:00"_s)));
        _clock->Advance(5min);
        job->SetIsEnabled(false);
        QCOMPARE(job->ScheduleSavedAt(), std::optional(At(u"2024-01-15 10:10:00"_s)));

        viewModel->DuplicateJob();
        JobConfig* copy = viewModel->SelectedJob();
        QVERIFY(copy != job);
        QCOMPARE(copy->ScheduleSavedAt(), std::nullopt);
        copy->SetIsEnabled(true);
        QCOMPARE(copy->ScheduleSavedAt(), std::optional(At(u"2024-01-15 10:15:00"_s)));
    }

    // The whole road: the option and a job are saved in one session, the app is closed over the
    // job's time, and the next session runs it once.
    void aJobSavedInOneSessionIsCaughtUpInTheNext() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->Settings()->SetUseMissedRunCatchUp(true);
        viewModel->SaveSettings();
        QDir().mkpath(Path(u"Daily"_s));
        QVERIFY(WriteAll(Path(u"Daily/data.txt"_s), "daily"));
        viewModel->AddJob();
        viewModel->EditingJob()->SetName(u"Daily"_s);
        viewModel->EditingJob()->SetSourcePath(Path(u"Daily"_s));
        viewModel->EditingJob()->SetDestinationPath(Path(u"Daily-copy"_s));
        viewModel->EditingJob()->SetScheduleHour(10);
        viewModel->EditingJob()->SetScheduleMinute(30);
        viewModel->EditingJob()->SetIsEnabled(true);
        viewModel->SaveJob();
        CloseViewModel();
        const auto stored = JobsJsonCodec::Read(ReadAll(Paths().JobsFile()));
        QVERIFY(stored && stored->size() == 1);
        QCOMPARE(stored->front()->ScheduleSavedAt(), std::optional(At(u"2024-01-15 10:00:00"_s)));

        // Closed from 10:00 until 09:00 the next day: 10:30 passed, the next is still ahead.
        _clock = std::make_unique<JumpingClock>(At(u"2024-01-16 09:00:00"_s));
        _app->UseClock(*_clock);
        QVERIFY(MakeViewModel());
        QTRY_COMPARE_WITH_TIMEOUT(FinishedRuns(u"Daily"_s),
                                  QStringList{AppStrings::TriggerMissed()}, ProcessWait);
        QCOMPARE(ReadAll(Path(u"Daily-copy/data.txt"_s)), QByteArray("daily"));
        QCOMPARE(Listed(u"Daily"_s)->NextRunTime(), std::optional(At(u"2024-01-16 10:30:00"_s)));
    }

    // After the start's catch-up the machine sleeps over the next night's time: on waking the
    // watcher runs that time once, and no second catch-up follows.
    void aSleepAfterTheCatchUpRunsTheNextTimeOnce() {
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(MakeNightlyJob(u"2024-01-12 02:00:05"_s, u"2024-01-01 12:00:00"_s));
        QVERIFY(WriteAll(Path(u"Nightly/data.txt"_s), "nightly"));
        QVERIFY(Store(jobs, true));
        QVERIFY(MakeViewModel());
        QTRY_COMPARE_WITH_TIMEOUT(FinishedRuns(u"Nightly"_s),
                                  QStringList{AppStrings::TriggerMissed()}, ProcessWait);
        JobConfig* job = Listed(u"Nightly"_s);
        _clock->Advance(2s);
        QCOMPARE(job->NextRunTime(), std::optional(At(u"2024-01-16 02:00:00"_s)));

        // Asleep from about 10:00 until 06:00 the next morning: timers stood still.
        _clock->ShiftWall(20h);
        _clock->Advance(61s);
        QTRY_COMPARE_WITH_TIMEOUT(
            FinishedRuns(u"Nightly"_s),
            (QStringList{AppStrings::TriggerMissed(), AppStrings::TriggerScheduled()}),
            ProcessWait);
        _clock->Advance(5min);
        QTest::qWait(100);
        QCOMPARE(FinishedRuns(u"Nightly"_s),
                 (QStringList{AppStrings::TriggerMissed(), AppStrings::TriggerScheduled()}));
        QTRY_COMPARE_WITH_TIMEOUT(job->NextRunTime(), std::optional(At(u"2024-01-17 02:00:00"_s)),
                                  ProcessWait);
    }
};

QTEST_MAIN(MissedRunTest)
#include "MissedRunTest.moc"
