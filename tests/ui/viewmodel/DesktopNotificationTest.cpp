#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/RunsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "platform/ProgramSearch.h"
#include "platform/linux/DBusDesktopNotifier.h"
#include "support/FakeClock.h"
#include "support/PrivateBus.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"
#include "ui/viewmodel/DesktopNotices.h"
#include "ui/viewmodel/JobHealthMonitor.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Mode = AppSettings::DesktopNotificationMode;

namespace {

// Waits on real processes: generous for loaded and sanitizer runs, and free when they end sooner.
constexpr int ProcessWait = 60000;

QDateTime Today(int hour, int minute) {
    return QDateTime(QDate(2024, 1, 15), QTime(hour, minute));
}

std::unique_ptr<JobConfig> MakeJob(const QString& name, const QString& cron,
                                   std::optional<QDateTime> lastRun) {
    auto job = std::make_unique<JobConfig>();
    job->SetName(name);
    job->SetSourcePath(u"/nowhere/"_s + name);
    job->SetDestinationPath(u"/nowhere/"_s + name + u"-copy"_s);
    job->SetScheduleTypeIndex(4);
    job->SetCronExpression(cron);
    job->SetIsEnabled(true);
    job->SetLastRun(lastRun);
    return job;
}

// The notice as "title|first line of the body".
QStringList Headlines(const QStringList& notifications) {
    QStringList headlines;
    for (const QString& notification : notifications) {
        headlines.append(notification.section(u'\n', 0, 0));
    }
    return headlines;
}

} // namespace

// The desktop notifications of the controller, shown through the notification service of a
// private session bus (dbusmock's notification_daemon), on a fake clock: failures and missed
// runs once per job per problem, every run's end when asked for, nothing when switched off.
class DesktopNotificationTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<QDBusConnection> _connection;
    std::unique_ptr<DBusDesktopNotifier> _notifier;
    std::unique_ptr<MainWindowViewModel> _viewModel;
    std::unique_ptr<QSignalSpy> _requested;
    QByteArray _savedPath;
    QString _connectionName;
    int _connections = 0;

    QString Path(const QString& name) const { return _root->filePath(name); }
    DataPaths Paths() const { return DataPaths(Path(u"Data"_s)); }

    bool Store(const JobsJsonCodec::Jobs& jobs, const QList<RunRecord>& runs, Mode mode) {
        AppSettings settings;
        settings.SetPreventSleepAlways(false);
        settings.SetDesktopNotificationModeIndex(static_cast<int>(mode));
        QDir().mkpath(Path(u"Data"_s));
        return TestFiles::WriteAll(Paths().JobsFile(), JobsJsonCodec::Write(jobs)) &&
               TestFiles::WriteAll(Paths().SettingsFile(), SettingsJsonCodec::Write(settings)) &&
               TestFiles::WriteAll(Paths().RunsFile(), RunsJsonCodec::Write(runs));
    }

    // Starts the controller over the stored data, its notices shown on the private bus; returns
    // once its run history is in.
    MainWindowViewModel* Start() {
        _viewModel = std::make_unique<MainWindowViewModel>(Paths(), *_clock);
        connect(_viewModel->Notices(), &DesktopNotices::NoticeRequested, _viewModel.get(),
                [this](const QString& title, const QString& body, DesktopNotifier::Kind kind) {
                    _notifier->Show(title, body, kind);
                });
        _requested =
            std::make_unique<QSignalSpy>(_viewModel->Notices(), &DesktopNotices::NoticeRequested);
        QSignalSpy loaded(_viewModel.get(), &MainWindowViewModel::RunHistoryLoaded);
        return loaded.wait(ProcessWait) ? _viewModel.get() : nullptr;
    }

    QStringList Shown() const { return Headlines(PrivateBus::Notifications(*_connection)); }

    JobConfig* Listed(const QString& name) const {
        for (int row = 0; row < _viewModel->Jobs()->Count(); ++row) {
            if (_viewModel->Jobs()->At(row)->Name() == name) {
                return _viewModel->Jobs()->At(row);
            }
        }
        return nullptr;
    }

    // Saves the job with another cron text, as the editor does.
    void Reschedule(const QString& name, const QString& cron) {
        _viewModel->SetSelectedJob(Listed(name));
        _viewModel->EditingJob()->SetCronExpression(cron);
        _viewModel->SaveJob();
    }

    // What the minute's refresh does, a few times, with time moving on.
    void JudgeAgain() {
        for (int i = 0; i < 3; ++i) {
            _clock->Advance(20s);
            _viewModel->Health()->Update();
        }
    }

private Q_SLOTS:
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    void init() {
        _savedPath = qgetenv("PATH");
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
        _clock = std::make_unique<FakeClock>(Today(10, 0));
        _bus = std::make_unique<PrivateBus>();
        QVERIFY(_bus->IsRunning());
        QVERIFY(_bus->StartMock(u"notification_daemon"_s, u"org.freedesktop.Notifications"_s,
                                PrivateBus::Role::SessionBus));
        _connectionName = u"desktop-notification-test-%1"_s.arg(++_connections);
        _connection = std::make_unique<QDBusConnection>(_bus->Connect(_connectionName));
        _notifier = std::make_unique<DBusDesktopNotifier>(*_connection);
    }

    void cleanup() {
        if (_viewModel) {
            TaskProbe<> flushed(_viewModel->FlushAsync());
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    _clock->Advance(1s);
                    return flushed.IsDone();
                }(),
                ProcessWait);
        }
        _requested.reset();
        _viewModel.reset();
        _notifier.reset();
        QCoreApplication::sendPostedEvents();
        _connection.reset();
        QDBusConnection::disconnectFromBus(_connectionName);
        _bus.reset();
        qputenv("PATH", _savedPath);
    }

    // At start, the jobs that need attention are announced once each, after the history is in:
    // a failed job whose missed occurrence the list showed first is announced as failed only. A
    // problem that persists is not announced again; a new one is, also for a job announced
    // before.
    void problemsOncePerJobAndProblem_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("expected");

        const QString failed = AppStrings::HealthLastRunFailed();
        const QString overdue = AppStrings::HealthOverdue();
        const QString unusable = AppStrings::LblScheduleUnusable();
        const QStringList announced{u"Photos|"_s + failed, u"Music|"_s + overdue,
                                    u"Docs|"_s + unusable, u"Photos|"_s + unusable};
        QTest::newRow("failures only") << Mode::FailuresOnly << announced;
        QTest::newRow("every run") << Mode::EveryRun << announced;
        QTest::newRow("off") << Mode::Off << QStringList();
    }

    void problemsOncePerJobAndProblem() {
        QFETCH(Mode, mode);
        QFETCH(QStringList, expected);

        JobsJsonCodec::Jobs jobs;
        // Failed this morning; before its run was read back it looked overdue since 08:00.
        jobs.push_back(MakeJob(u"Photos"_s, u"0 * * * *"_s, Today(7, 30)));
        jobs.push_back(MakeJob(u"Music"_s, u"0 * * * *"_s, Today(7, 30)));
        jobs.push_back(MakeJob(u"Docs"_s, u"0 2 * * *"_s, Today(2, 5)));
        const QList<RunRecord> runs{
            {.JobId = jobs[0]->Id(), .Result = {}, .ExitCode = 16, .EndTime = Today(9, 59)},
            {.JobId = jobs[1]->Id(), .Result = {}, .ExitCode = 1, .EndTime = Today(7, 30)},
            {.JobId = jobs[2]->Id(), .Result = {}, .ExitCode = 0, .EndTime = Today(2, 5)},
        };
        QVERIFY(Store(jobs, runs, mode));
        MainWindowViewModel* viewModel = Start();
        QVERIFY(viewModel);

        QTRY_COMPARE(Shown(), expected.mid(0, mode == Mode::Off ? 0 : 2));
        JudgeAgain();

        Reschedule(u"Docs"_s, u"0 0 30 2 *"_s);
        QTRY_VERIFY(Listed(u"Docs"_s)->IsScheduleUnusable());
        JudgeAgain();
        Reschedule(u"Photos"_s, u"0 0 31 4 *"_s);
        QTRY_VERIFY(Listed(u"Photos"_s)->IsScheduleUnusable());
        JudgeAgain();

        QTRY_COMPARE(Shown(), expected);
        QCOMPARE(_requested->count(), expected.size());
        QCOMPARE(Listed(u"Photos"_s)->AttentionReason(), AppStrings::LblScheduleUnusable());
    }

    // Runs of the real engine, each ending as its source folder makes it: missing, the run
    // fails (16); present, it copies (1). Failures only: a failure once, and again after a
    // success. Every run: each run once, a failure not a second time as a problem.
    void runEnds_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("expected");

        const QString failed = u"Backup|"_s + AppStrings::HealthLastRunFailed();
        QTest::newRow("failures only") << Mode::FailuresOnly << QStringList{failed, failed};
        QTest::newRow("every run")
            << Mode::EveryRun
            << QStringList{u"Backup|Error Code: 16"_s, u"Backup|Error Code: 16"_s,
                           u"Backup|Success Code: 1"_s, u"Backup|Error Code: 16"_s};
        QTest::newRow("off") << Mode::Off << QStringList();
    }

    void runEnds() {
        QFETCH(Mode, mode);
        QFETCH(QStringList, expected);

        ProgramSearch::PutFirstOnPath(QStringLiteral(QUILLMERE_BIN_DIR));
        QVERIFY(Store({}, {}, mode));
        MainWindowViewModel* viewModel = Start();
        QVERIFY(viewModel);
        viewModel->AddJob();
        viewModel->EditingJob()->SetName(u"Backup"_s);
        viewModel->EditingJob()->SetSourcePath(Path(u"source"_s));
        viewModel->EditingJob()->SetDestinationPath(Path(u"copy"_s));
        viewModel->SaveJob();
        const std::shared_ptr<JobConfig> job = viewModel->Jobs()->SharedAt(0);

        for (const bool hasSource : {false, false, true, false}) {
            if (hasSource) {
                QVERIFY(QDir().mkpath(Path(u"source"_s)));
                QVERIFY(TestFiles::WriteAll(Path(u"source/a.txt"_s), "alpha"));
            } else {
                QVERIFY(QDir(Path(u"source"_s)).removeRecursively());
            }
            TaskProbe<> ran(viewModel->ExecuteJobAsync(job, CancellationToken::None()));
            QTRY_VERIFY_WITH_TIMEOUT(ran.IsDone(), ProcessWait);
            JudgeAgain();
        }

        QTRY_COMPARE(Shown(), expected);
        QCOMPARE(_requested->count(), expected.size());
    }
};

QTEST_GUILESS_MAIN(DesktopNotificationTest)
#include "DesktopNotificationTest.moc"
