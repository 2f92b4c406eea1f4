#include "core/copy/RobocopyProcess.h"
#include "core/model/AppSettings.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/JobConfig.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using TestFiles::ReadAll;
using TestFiles::WriteAll;

// The real app, started hidden with a job scheduled every minute, on the real clock: its watcher
// hands the job to the real copy engine once a minute and publishes each next run time.
class ScheduleEndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _home;
    std::unique_ptr<QProcess> _app;
    // A copy engine a test watches, ended by cleanup when the test fails while it runs.
    qint64 _engine = 0;
    QString _trace;

    QString Path(const QString& name) const { return _home->filePath(name); }

    // `adjust` may add to the app's environment.
    void StartHiddenApp(const std::function<void(QProcessEnvironment&)>& adjust = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QT_LOGGING_RULES"_s, u"quillmere.schedule.debug=true"_s);
        environment.insert(u"QUILLMERE_INSTANCE_NAME"_s,
                           u"QuillmereSchedule_"_s +
                               QUuid::createUuid().toString(QUuid::WithoutBraces));
        environment.insert(u"HOME"_s, _home->path());
        environment.insert(u"QUILLMERE_DATA_DIR"_s, Path(u"Data"_s));
        for (const QString& variable : {u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s,
                                        u"XDG_CACHE_HOME"_s, u"XDG_RUNTIME_DIR"_s}) {
            const QString folder = Path(variable);
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(variable, folder);
        }
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        if (adjust) {
            adjust(environment);
        }

        _app = std::make_unique<QProcess>();
        _app->setProcessEnvironment(environment);
        _app->setStandardOutputFile(QProcess::nullDevice());
        connect(_app.get(), &QProcess::readyReadStandardError, this,
                [this] { _trace += QString::fromUtf8(_app->readAllStandardError()); });
        _app->start(QStringLiteral(QUILLMERE_BIN_DIR "/quillmere"), {u"--hidden"_s});
    }

    // The next run times the app has published for `jobId`, in order.
    QList<QDateTime> PublishedRunTimes(const QString& jobId) const {
        static const QRegularExpression line(u"Next run of (\\S+): (\\S+)"_s);
        QList<QDateTime> times;
        for (auto match = line.globalMatch(_trace); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            if (found.captured(1) == jobId) {
                times.append(QDateTime::fromString(found.captured(2), Qt::ISODate));
            }
        }
        return times;
    }

    // The log entries that report the end of a run, as stored in logs.json.
    QList<ErrorLogItem> FinishedRuns() const {
        const QByteArray bytes = ReadAll(Path(u"Data/logs.json"_s));
        QList<ErrorLogItem> finished;
        if (bytes.isEmpty()) {
            return finished;
        }
        const auto entries = LogsJsonCodec::Read(bytes, QDateTime::currentDateTime());
        for (const ErrorLogItem& entry : entries.value_or(QList<ErrorLogItem>{})) {
            if (entry.Message.startsWith(u"Backup finished"_s)) {
                finished.append(entry);
            }
        }
        return finished;
    }

    // The copy engine's temporaries in `folder`.
    static QStringList Temporaries(const QString& folder) {
        return QDir(folder).entryList({u".~robocopy-*.tmp"_s}, QDir::Files | QDir::Hidden);
    }

    // Waits until one of the copy engine's temporaries is in `folder`, looking every fifth of a
    // millisecond: a copy of a large file keeps one there for a moment only.
    static bool WaitForTemporary(const QString& folder, std::chrono::seconds timeout) {
        QDeadlineTimer deadline(timeout);
        while (Temporaries(folder).isEmpty()) {
            if (deadline.hasExpired()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::unique_ptr<JobConfig> StoredJob() const {
        const QByteArray bytes = ReadAll(Path(u"Data/jobs.json"_s));
        auto jobs = bytes.isEmpty() ? std::nullopt : JobsJsonCodec::Read(bytes);
        if (!jobs || jobs->size() != 1) {
            return nullptr;
        }
        return std::move(jobs->front());
    }

    // How many NextRunTimes the app has published so far.
    qsizetype PublishedCount() const { return _trace.count(u"Next run of "_s); }

    // What jobs.json holds of each job: its id, its enabled state and its schedule.
    static QStringList Summary(const JobsJsonCodec::Jobs& jobs) {
        QStringList lines;
        for (const auto& job : jobs) {
            lines.append(job->Id() % u' ' % (job->IsEnabled() ? u"on "_s : u"off "_s) %
                         job->CronExpression());
        }
        return lines;
    }

    QStringList StoredSummary() const {
        const auto jobs = JobsJsonCodec::Read(ReadAll(Path(u"Data/jobs.json"_s)));
        return jobs ? Summary(*jobs) : QStringList();
    }

    // Waits while the event loop runs, so that the app's trace keeps arriving.
    static bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout) {
        QDeadlineTimer deadline(timeout);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QTest::qWait(100);
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    void init() {
        _home = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
        _trace.clear();
    }

    void cleanup() {
        if (_app && _app->state() != QProcess::NotRunning) {
            _app->kill();
            _app->waitForFinished(5000);
        }
        _app.reset();
        if (TestProcesses::IsAlive(_engine)) {
            ::kill(static_cast<pid_t>(_engine), SIGKILL);
        }
        _engine = 0;
        _home.reset();
    }

    void runsTheRealEngineOnceAMinute() {
        QVERIFY(QDir().mkpath(Path(u"source"_s)));
        QVERIFY(WriteAll(Path(u"source/first.txt"_s), "first"));
        JobsJsonCodec::Jobs jobs;
        auto& job = jobs.emplace_back(std::make_unique<JobConfig>());
        job->SetName(u"Every minute"_s);
        job->SetSourcePath(Path(u"source"_s));
        job->SetDestinationPath(Path(u"backup"_s));
        job->SetScheduleTypeIndex(4);
        job->SetCronExpression(u"* * * * *"_s);
        job->SetIsEnabled(true);
        const QString jobId = job->Id();
        QVERIFY(QDir().mkpath(Path(u"Data"_s)));
        QVERIFY(WriteAll(Path(u"Data/jobs.json"_s), JobsJsonCodec::Write(jobs)));

        const QDateTime started = QDateTime::currentDateTime();
        StartHiddenApp();

        // The first next run time is the coming minute.
        QVERIFY2(WaitUntil([&] { return !PublishedRunTimes(jobId).isEmpty(); }, 20s),
                 qPrintable(_trace));
        const QDateTime first = PublishedRunTimes(jobId).constFirst();
        QCOMPARE(first.time().second(), 0);
        QVERIFY(first > started && first <= started.addSecs(60));

        // Due: the engine copies the file, the run is logged and stored, the next minute shown.
        const auto seconds = [](qint64 count) { return std::chrono::seconds(count); };
        QVERIFY2(WaitUntil([&] { return FinishedRuns().size() == 1; },
                           seconds(QDateTime::currentDateTime().secsTo(first) + 30)),
                 qPrintable(_trace));
        QCOMPARE(ReadAll(Path(u"backup/first.txt"_s)), QByteArray("first"));
        QVERIFY(WaitUntil([&] { return PublishedRunTimes(jobId).size() == 2; }, 10s));
        const QDateTime second = PublishedRunTimes(jobId).at(1);
        QCOMPARE(second, first.addSecs(60));

        // A minute later it runs again and copies what is new.
        QVERIFY(WriteAll(Path(u"source/second.txt"_s), "second"));
        QVERIFY2(WaitUntil([&] { return FinishedRuns().size() == 2; },
                           seconds(QDateTime::currentDateTime().secsTo(second) + 30)),
                 qPrintable(_trace));
        QCOMPARE(ReadAll(Path(u"backup/second.txt"_s)), QByteArray("second"));
        QVERIFY(WaitUntil([&] { return PublishedRunTimes(jobId).size() == 3; }, 10s));
        QCOMPARE(PublishedRunTimes(jobId).at(2), second.addSecs(60));

        // Each run was the scheduled one of its minute, with its result in the log.
        const QList<ErrorLogItem> runs = FinishedRuns();
        const QString finishedMessage = CompositeFormat::Format(
            AppStrings::LogBackupFinished(), {AppStrings::TriggerScheduled(), u"1"_s});
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const QDateTime due = first.addSecs(60 * i);
            QCOMPARE(runs.at(i).JobName, u"Every minute"_s);
            QCOMPARE(runs.at(i).Message, finishedMessage);
            QCOMPARE(runs.at(i).LogType, ErrorLogItem::LogTypeSuccess());
            QVERIFY2(runs.at(i).Timestamp >= due && runs.at(i).Timestamp < due.addSecs(60),
                     qPrintable(runs.at(i).Timestamp.toString(Qt::ISODateWithMs)));
        }

        // The job's stored state is that of the second run.
        std::unique_ptr<JobConfig> stored;
        QVERIFY(WaitUntil(
            [&] {
                stored = StoredJob();
                return stored && stored->LastRun() && *stored->LastRun() >= second;
            },
            10s));
        QCOMPARE(stored->Status(),
                 CompositeFormat::Format(AppStrings::StatusJobCompletedSuccess(), {u"1"_s}));
        QVERIFY(*stored->LastRun() < second.addSecs(60));
        QCOMPARE(_app->state(), QProcess::Running);
    }

    // The app starts "at" 08:00 on 20 May 2031 (libfaketime moves the clock it reads; timers
    // keep the real monotonic time) after being closed over three nightly 02:00 runs: the
    // catch-up runs the real engine once, as a missed run, and nothing more.
    void startedAfterMissedNightlyTimesRunsOnce() {
        const QString faketime = QStringLiteral(QUILLMERE_FAKETIME_LIBRARY);
        QVERIFY2(QFile::exists(faketime), "libfaketime is missing; scripts/setup installs it");
        const QTimeZone utc = QTimeZone::utc();
        QVERIFY(QDir().mkpath(Path(u"source"_s)));
        QVERIFY(WriteAll(Path(u"source/nightly.txt"_s), "nightly"));
        JobsJsonCodec::Jobs jobs;
        auto& job = jobs.emplace_back(std::make_unique<JobConfig>());
        job->SetName(u"Nightly"_s);
        job->SetSourcePath(Path(u"source"_s));
        job->SetDestinationPath(Path(u"backup"_s));
        job->SetScheduleHour(2);
        job->SetScheduleMinute(0);
        job->SetIsEnabled(true);
        job->SetLastRun(QDateTime(QDate(2031, 5, 17), QTime(2, 0, 9), utc));
        job->SetScheduleSavedAt(QDateTime(QDate(2031, 5, 1), QTime(12, 0), utc));
        const QString jobId = job->Id();
        AppSettings settings;
        settings.SetUseMissedRunCatchUp(true);
        settings.SetPreventSleepAlways(false);
        QVERIFY(QDir().mkpath(Path(u"Data"_s)));
        QVERIFY(WriteAll(Path(u"Data/jobs.json"_s), JobsJsonCodec::Write(jobs)));
        QVERIFY(WriteAll(Path(u"Data/settings.json"_s), SettingsJsonCodec::Write(settings)));

        StartHiddenApp([&faketime](QProcessEnvironment& environment) {
            environment.insert(u"TZ"_s, u"UTC"_s);
            environment.insert(u"LD_PRELOAD"_s, faketime);
            environment.insert(u"FAKETIME"_s, u"@2031-05-20 08:00:00"_s);
            environment.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s);
            environment.insert(u"NO_FAKE_STAT"_s, u"1"_s);
        });

        QVERIFY2(WaitUntil([&] { return FinishedRuns().size() == 1; }, 60s), qPrintable(_trace));
        QCOMPARE(ReadAll(Path(u"backup/nightly.txt"_s)), QByteArray("nightly"));
        const ErrorLogItem run = FinishedRuns().constFirst();
        QCOMPARE(run.JobName, u"Nightly"_s);
        QCOMPARE(run.Message, CompositeFormat::Format(AppStrings::LogBackupFinished(),
                                                      {AppStrings::TriggerMissed(), u"1"_s}));
        QCOMPARE(run.Timestamp.toUTC().date(), QDate(2031, 5, 20));
        // The watcher waits for the coming night; no second run follows.
        QVERIFY(WaitUntil([&] { return !PublishedRunTimes(jobId).isEmpty(); }, 10s));
        // In the app's own zone, UTC.
        const QDateTime next = PublishedRunTimes(jobId).constFirst();
        QCOMPARE(next.date(), QDate(2031, 5, 21));
        QCOMPARE(next.time(), QTime(2, 0));
        QTest::qWait(3000);
        QCOMPARE(FinishedRuns().size(), 1);
        std::unique_ptr<JobConfig> stored;
        QVERIFY(WaitUntil(
            [&] {
                stored = StoredJob();
                return stored && stored->LastRun() &&
                       stored->LastRun()->toUTC().date() == QDate(2031, 5, 20);
            },
            10s));
        QCOMPARE(_app->state(), QProcess::Running);
    }

    // A SIGTERM at any moment of the start-up over a long job list ends the app, and jobs.json
    // still holds every job. How fast it ends is measured in bench/schedule (AppScheduleBench).
    void terminationDuringStartUpKeepsEveryJob_data() {
        QTest::addColumn<int>("publishedBeforeSignal");
        QTest::addColumn<bool>("handled");
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("at the first next run time") << 1 << true;
        QTest::newRow("half of the watchers started") << 500 << true;
        QTest::newRow("every next run time published") << 1000 << true;
    }

    void terminationDuringStartUpKeepsEveryJob() {
        QFETCH(int, publishedBeforeSignal);
        QFETCH(bool, handled);
        // 10,000 jobs, every tenth enabled, none due for hours.
        const QString due = QString::number((QTime::currentTime().hour() + 3) % 24);
        JobsJsonCodec::Jobs jobs;
        for (int i = 0; i < 10000; ++i) {
            auto& job = jobs.emplace_back(std::make_unique<JobConfig>());
            job->SetName(u"Job "_s + QString::number(i + 1));
            job->SetSourcePath(Path(u"source/"_s + QString::number(i)));
            job->SetDestinationPath(Path(u"backup/"_s + QString::number(i)));
            job->SetScheduleTypeIndex(4);
            job->SetCronExpression(QString::number(i % 60) % u' ' % due % u" * * *");
            job->SetIsEnabled(i % 10 == 0);
        }
        const QStringList written = Summary(jobs);
        QVERIFY(QDir().mkpath(Path(u"Data"_s)));
        QVERIFY(WriteAll(Path(u"Data/jobs.json"_s), JobsJsonCodec::Write(jobs)));

        StartHiddenApp();
        QVERIFY(_app->waitForStarted(10000));
        QVERIFY2(WaitUntil([&] { return PublishedCount() >= publishedBeforeSignal; }, 120s),
                 qPrintable(QString::number(PublishedCount())));
        QCOMPARE(::kill(static_cast<pid_t>(_app->processId()), SIGTERM), 0);

        QVERIFY(WaitUntil([&] { return _app->state() == QProcess::NotRunning; }, 60s));
        if (handled) {
            QCOMPARE(_app->exitStatus(), QProcess::NormalExit);
            QCOMPARE(_app->exitCode(), 0);
        }
        QCOMPARE(StoredSummary(), written);
    }

    // However the app ends, its copy ends with it: the engine of a run, left by a killed app,
    // stops within the grace the app gives it, removes its temporaries and copies nothing more.
    void killedAppEndsItsEngine() {
        constexpr int FileCount = 8;
        const QByteArray large(32 << 20, 'x');
        QVERIFY(QDir().mkpath(Path(u"source"_s)));
        for (int i = 0; i < FileCount; ++i) {
            QVERIFY(WriteAll(Path(u"source/large-%1.bin"_s.arg(i)), large));
        }
        JobsJsonCodec::Jobs jobs;
        auto& job = jobs.emplace_back(std::make_unique<JobConfig>());
        job->SetName(u"Large"_s);
        job->SetSourcePath(Path(u"source"_s));
        job->SetDestinationPath(Path(u"backup"_s));
        // One file at a time, so that files remain to be copied after the one in flight.
        job->SetExtraOptions(u"/R:0 /W:0"_s);
        job->SetScheduleTypeIndex(4);
        job->SetCronExpression(u"* * * * *"_s);
        job->SetIsEnabled(true);
        QVERIFY(QDir().mkpath(Path(u"Data"_s)));
        QVERIFY(WriteAll(Path(u"Data/jobs.json"_s), JobsJsonCodec::Write(jobs)));
        StartHiddenApp();

        const qint64 engine = TestProcesses::WaitForChild(_app->processId(), "robocopy", 90s);
        QVERIFY2(engine > 0, qPrintable(_trace));
        _engine = engine;
        QVERIFY(WaitForTemporary(Path(u"backup"_s), 30s));
        _app->kill();
        QVERIFY(_app->waitForFinished(10000));

        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(engine),
                                 static_cast<int>(RobocopyProcess::TerminationGrace.count()));
        QCOMPARE(Temporaries(Path(u"backup"_s)), QStringList());
        QVERIFY(QDir(Path(u"backup"_s)).entryList(QDir::Files).size() < FileCount);
    }
};

QTEST_GUILESS_MAIN(ScheduleEndToEndTest)
#include "ScheduleEndToEndTest.moc"
