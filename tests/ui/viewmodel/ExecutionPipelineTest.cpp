/*
 * Runs backup jobs through a real ExecutionPipeline and checks what they leave in the job, the
 * status line, the log, the run history and the ntfy requests. Most tests put a shell script in
 * place of robocopy and steer it through files in the job's source folder; two use the real engine
 * instead. Each test gets its own folder, clock, HTTP server and settings in init(), on which
 * CreatePipeline() then builds the log book, notification service, pipeline and history. A started
 * run is held in a TaskProbe and polled while the event loop turns, and Drain() delivers posted
 * log entries before they are read. The pipeline keeps references to the objects built before it,
 * so it is torn down first.
 */
#include "ui/viewmodel/ExecutionPipeline.h"

#include "core/async/CancellationSource.h"
#include "core/copy/RunProgressEstimate.h"
#include "core/copy/RunResultFormat.h"
#include "core/log/LogBook.h"
#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"
#include "core/model/LogListModel.h"
#include "core/notify/NotificationService.h"
#include "core/notify/NtfyServer.h"
#include "core/notify/PortableEncryption.h"
#include "core/power/SleepPreventer.h"
#include "core/store/DataService.h"
#include "core/store/RunHistory.h"
#include "core/store/RunsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "platform/ProgramSearch.h"
#include "support/RecordingHttpServer.h"
#include "support/RunResults.h"
#include "support/SteppingClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <csignal>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Test columns travel as QVariant, so QTest::addColumn and QFETCH need this type registered before
// they can carry an ExecutionOutcome.
Q_DECLARE_METATYPE(ExecutionOutcome)

namespace {

// Waits on real processes: generous for loaded and sanitizer runs, and free when they end sooner.
constexpr int ProcessWait = 60000;

// A robocopy that reads what to do from files in the job's source folder: "lines" is printed,
// the run waits while "hold" exists, and ends with the code in "exitcode" (0 without one). It
// writes its process id to "pid".
constexpr char FakeRobocopy[] = R"sh(#!/bin/sh
src="$1"
echo $$ > "$src/pid"
[ -e "$src/lines" ] && cat "$src/lines"
while [ -e "$src/hold" ]; do sleep 0.02; done
[ -e "$src/exitcode" ] && exit "$(cat "$src/exitcode")"
exit 0
)sh";

// Replaces an existing file, and gives false when the file can't be opened or takes fewer bytes
// than asked. The file is closed on return, so a script started afterwards reads the whole
// content. Empty bytes still create the file, which is what Hold() depends on.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds an expected log message from the same text table the application reads, with the
// arguments filled in by position. The order in the list therefore matters: LogBackupFinished
// takes the trigger first and the exit code second, while LogSourceEmpty takes the number first.
QString Crlf(const QString& key, const QStringList& arguments) {
    return CompositeFormat::Format(AppStrings::Get(key), arguments);
}

// A copy of the three log fields that the tests compare. Being a copy, it stays valid when the log
// model later gains or drops rows.
struct LogLine {
    QString JobName;
    QString Message;
    QString LogType;
};

} // namespace

// The fixture that the tests share. QTest calls init() and cleanup() around each data row, so no
// row sees the files, requests or log entries of the one before it. The process environment and
// SleepPreventer::Shared() outlive a row: PATH is put back by hand, and sleep requests are
// compared with a count taken at the start of the test.
class ExecutionPipelineTest : public QObject {
    Q_OBJECT

private:
    // Holds the job folders, the script and the JSON files. It has to outlive any save still being
    // written, which is why cleanup() waits for the flushes.
    std::unique_ptr<QTemporaryDir> _dir;
    // PATH as it was before the first test, put back around each one because tests prepend folders
    // to it or replace it.
    QByteArray _savedPath;
    // Time moves only when a test advances it, so a run's end can be compared for equality with
    // Now().
    std::unique_ptr<SteppingClock> _clock;
    // Stands in for the ntfy server and keeps the requests it received. init() replaces it, so
    // each test counts from zero.
    std::unique_ptr<RecordingHttpServer> _server;
    // Read through callbacks by the log book and the pipeline's host, so a change made after
    // CreatePipeline(), such as SetUseNtfy(), still takes effect.
    std::unique_ptr<AppSettings> _settings;
    std::unique_ptr<LogBook> _logBook;
    std::unique_ptr<NotificationService> _notificationService;
    std::unique_ptr<RunHistory> _runHistory;
    std::unique_ptr<ExecutionPipeline> _pipeline;
    // What the pipeline sent to the status line, oldest first. The tests look at the last entry.
    QStringList _statusMessages;
    // Counts how often the pipeline asked its host to save. Tests check only a lower limit, so
    // additional requests do no harm.
    int _saveRequests = 0;

    QString Path(const QString& name) const { return _dir->filePath(name); }

    // A job whose source folder steers the fake robocopy.
    std::shared_ptr<JobConfig> MakeJob(const QString& name) {
        // The source folder is created here because the script writes its pid there as its first
        // act. The destination is only named: the script never touches it, and a test that needs
        // it creates it. The job name is part of both paths, so two jobs in one test need
        // different names.
        auto job = std::make_shared<JobConfig>();
        job->SetName(name);
        const QString source = Path(name + u"-src"_s);
        QDir().mkpath(source);
        job->SetSourcePath(source);
        job->SetDestinationPath(Path(name + u"-dst"_s));
        job->SetStatus(AppStrings::StatusJobWaiting());
        return job;
    }

    // The path of a steering file, taken from the job's own source path because the script
    // receives that path as its first argument.
    static QString Steer(const JobConfig& job, const QString& name) {
        return QDir(job.SourcePath()).filePath(name);
    }
    // Must come before the run starts. The script tests for the file after printing its lines, so
    // a run that is not held may be over before the test can look at it.
    static void Hold(const JobConfig& job) { WriteFile(Steer(job, u"hold"_s), {}); }
    static void Release(const JobConfig& job) { QFile::remove(Steer(job, u"hold"_s)); }
    // Gives 0 until the script has written its id. The shell creates the file before it fills it,
    // and an empty file also converts to 0, so waiting for a value above 0 proves that the script
    // is running.
    static qint64 Pid(const JobConfig& job) {
        QFile file(Steer(job, u"pid"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    // Copies the log in row order, oldest entry first. Entries are posted, so one that was just
    // made is missing until the event loop has run; call Drain() first.
    QList<LogLine> Logs() const {
        QList<LogLine> lines;
        const LogListModel* logs = _logBook->SourceLogs();
        for (int row = 0; row < logs->Count(); ++row) {
            const ErrorLogItem& item = logs->At(row);
            lines.append({item.JobName, item.Message, item.LogType});
        }
        return lines;
    }

    // Keeps the order of Logs(), so index 0 is the job's first entry. Tests with several jobs need
    // this because their entries are interleaved.
    QList<LogLine> LogsOf(const QString& jobName) const {
        QList<LogLine> lines;
        for (const LogLine& line : Logs()) {
            if (line.JobName == jobName) {
                lines.append(line);
            }
        }
        return lines;
    }

    // The titles of the ntfy requests received so far.
    QStringList NotificationTitles() const {
        // The target is decoded before it is cut, since the brackets and spaces of a title arrive
        // percent-encoded. The cut keeps everything after the first "title=", so this works only
        // while the title is the last parameter.
        QStringList titles;
        for (const RecordingHttpServer::Request& request : _server->Requests()) {
            const QString target = QUrl::fromPercentEncoding(request.Target);
            titles.append(target.section(u"title="_s, 1));
        }
        return titles;
    }

    // Needs _settings, _clock and _dir to exist, and an earlier pipeline to be gone already,
    // because the first assignment destroys the log book that pipeline would still refer to.
    void CreatePipeline() {
        _logBook = std::make_unique<LogBook>(
            Path(u"logs.json"_s), [this] { return _settings->EffectiveMaxLogCount(); }, *_clock);
        _notificationService = std::make_unique<NotificationService>(*_clock);
        // The callbacks are given by position: status text, save request, settings. They capture
        // the fixture and not the objects, so they follow _settings when init() replaces it.
        ExecutionPipeline::Host host{
            [this](const QString& text) { _statusMessages.append(text); },
            [this] { ++_saveRequests; },
            [this]() -> const AppSettings& { return *_settings; },
        };
        _pipeline = std::make_unique<ExecutionPipeline>(std::move(host), *_logBook,
                                                        *_notificationService, *_clock);
        // An earlier history can still be writing runs.json. It is flushed before the new one
        // opens the same path, otherwise an old write could land on top of a new one. On the first
        // call there is none and nothing happens.
        CloseRunHistory();
        _runHistory = std::make_unique<RunHistory>(Path(u"runs.json"_s), *_clock);
        // The pipeline gets a plain pointer and the fixture keeps the ownership, so the history
        // may go only after the pipeline has gone.
        _pipeline->SetRunHistory(_runHistory.get());
    }

    // Waits for `flush` as an owner does at exit, moving the clock on for the saves' waits.
    void WaitForFlush(QCoro::Task<> flush) {
        // The probe drives the task, and the lambda below runs again at each poll. One poll thus
        // moves the clock by one retry delay, and a save that needs several retries gets through
        // after as many polls. With a clock that stood still, such a save would wait until the
        // real timeout.
        TaskProbe<> flushed(std::move(flush));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                _clock->Advance(DataService::MoveRetryDelay);
                return flushed.IsDone();
            }(),
            ProcessWait);
    }

    // Ends the run history as its owner does at exit: the writes that its runs began have ended,
    // so that none outlives the test's folder and clock, nor the process, which would leave it
    // suspended. The same for the log book's saves.
    void CloseRunHistory() {
        // Does nothing when no history exists, as in the first init(), so callers need not check.
        // The flush comes before the reset because it is the object itself that knows its pending
        // writes.
        if (_runHistory) {
            WaitForFlush(_runHistory->FlushAsync());
            _runHistory.reset();
        }
    }
    void CloseLogBook() {
        if (_logBook) {
            WaitForFlush(_logBook->FlushAsync());
            _logBook.reset();
        }
    }

    static void Drain() {
        // Posted progress and log entries run at background priority.
        for (int i = 0; i < 5; ++i) {
            // Handling one event may post another, hence several rounds. This delivers only what
            // is already posted: it doesn't wait for a process or a thread, so call it after the
            // run is known to be done.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents();
        }
    }

private Q_SLOTS:
    // Runs once, before the first init(). PATH has to be saved here, while no test has changed it
    // yet.
    void initTestCase() {
        _savedPath = qgetenv("PATH");
        _server = std::make_unique<RecordingHttpServer>();
        qputenv(NtfyServer::AddressVariable, _server->BaseAddress().toUtf8());
    }

    // The order matters: the folder comes before the script in it, PATH is reset before the
    // script's folder goes in front, and CreatePipeline() is last because it uses everything set
    // up above it.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QDir().mkpath(Path(u"bin"_s));
        QVERIFY(WriteFile(Path(u"bin/robocopy"_s), FakeRobocopy));
        // A new file isn't executable. Without the execute bit the search for robocopy would pass
        // over the script, and the runs would end as a system error.
        QVERIFY(QFile::setPermissions(Path(u"bin/robocopy"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Starts again from the saved value, so the folders of earlier tests don't pile up in
        // front of the search path.
        qputenv("PATH", _savedPath);
        ProgramSearch::PutFirstOnPath(Path(u"bin"_s));
        _clock = std::make_unique<SteppingClock>();
        _settings = std::make_unique<AppSettings>();
        // ntfy is on by default in these tests, with the topic stored encrypted as the settings
        // keep it. A test that wants silence switches it off itself.
        _settings->SetUseNtfy(true);
        _settings->SetEncryptedNtfyTopic(PortableEncryption::Encrypt(u"pipeline-topic"_s));
        _server = std::make_unique<RecordingHttpServer>();
        // Each new server has its own address, so the variable has to follow it; otherwise
        // notifications would go to the server of the previous test.
        qputenv(NtfyServer::AddressVariable, _server->BaseAddress().toUtf8());
        _statusMessages.clear();
        _saveRequests = 0;
        CreatePipeline();
    }

    // The pipeline goes first because it refers to the others. Entries it had already posted are
    // then delivered, so that the log book's flush includes them. The folder and the clock stay
    // until the next init(), since both flushes use them.
    void cleanup() {
        _pipeline.reset();
        Drain();
        CloseRunHistory();
        _notificationService.reset();
        CloseLogBook();
        qputenv("PATH", _savedPath);
    }

    // Every way a run can end, as the job, the status line, the log and the notification
    // show it.
    void outcome_data() {
        // QTest calls the data function before init(), so rows may use the application's texts but
        // not the fixture's folder, clock or pipeline.
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<bool>("isMissing");
        QTest::addColumn<bool>("useNtfy");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("logType");

        const QString success = AppStrings::StatusJobCompletedSuccess();
        const QString error = AppStrings::StatusJobCompletedError();
        QTest::newRow("0 is a success")
            << "0"_ba << false << true << CompositeFormat::Format(success, {u"0"_s})
            << u"SUCCESS"_s;
        // 7 and 8 are the two sides of the limit: robocopy's codes below 8 report no failed copy,
        // and codes from 8 up are failures.
        QTest::newRow("7 is a success")
            << "7"_ba << false << true << CompositeFormat::Format(success, {u"7"_s})
            << u"SUCCESS"_s;
        QTest::newRow("8 is an error")
            << "8"_ba << false << true << CompositeFormat::Format(error, {u"8"_s}) << u"ERROR"_s;
        QTest::newRow("16 is an error")
            << "16"_ba << false << true << CompositeFormat::Format(error, {u"16"_s}) << u"ERROR"_s;
        // The exit code in this row is never used, because the script isn't found and so never
        // runs.
        QTest::newRow("robocopy missing is a system error")
            << "0"_ba << true << true << AppStrings::StatusJobSystemError() << u"ERROR"_s;
        QTest::newRow("channels off send nothing")
            << "1"_ba << false << false << CompositeFormat::Format(success, {u"1"_s})
            << u"SUCCESS"_s;
        QTest::newRow("channels off send nothing on a system error")
            << "0"_ba << true << false << AppStrings::StatusJobSystemError() << u"ERROR"_s;
    }

    // Follows one run to its end and checks each place where that end shows. The clock isn't moved
    // during the run, so LastRun, the stored record and the time in the notification must match it
    // exactly.
    void outcome() {
        QFETCH(QByteArray, exitCode);
        QFETCH(bool, isMissing);
        QFETCH(bool, useNtfy);
        QFETCH(QString, status);
        QFETCH(QString, logType);

        _settings->SetUseNtfy(useNtfy);
        // The counter is shared by the whole process, so the test compares with its starting value
        // and not with 0.
        const int sleepCount = SleepPreventer::Shared().PreventCount();
        std::shared_ptr<JobConfig> job = MakeJob(u"Nightly"_s);
        job->SetExtraOptions(u"/E /R:1"_s);
        QVERIFY(WriteFile(Steer(*job, u"exitcode"_s), exitCode));
        // One copied file and one error, whose reason stands on a line of its own. This yields two
        // error entries in the log but only one failed file in the summary.
        QVERIFY(WriteFile(Steer(*job, u"lines"_s),
                          "  New File  a.txt\n"
                          "2024/01/15 10:00:00 ERROR 5 (0x00000005) Copying File b.txt\n"
                          "Access is denied.\n"));
        if (isMissing) {
            // The whole PATH is replaced, not only its first folder, so that a robocopy installed
            // on the machine isn't found either.
            qputenv("PATH", QFile::encodeName(Path(u"no-programs-here"_s)));
        }

        // Neither a token nor a trigger is given. The checks below show that an empty trigger is
        // reported as a manual run.
        TaskProbe<> run(_pipeline->ExecuteJobAsync(job, {}, {}));
        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        QVERIFY(run.Succeeded());
        QTRY_VERIFY_WITH_TIMEOUT(!_pipeline->IsProgressIndeterminate(), ProcessWait);
        Drain();

        QCOMPARE(job->Status(), status);
        QCOMPARE(job->LastRun(), std::optional<QDateTime>(_clock->Now()));
        QCOMPARE(_pipeline->CurrentProgress(), 0.0);
        QVERIFY(!_pipeline->IsInPipeline(job->Id()));
        QCOMPARE(SleepPreventer::Shared().PreventCount(), sleepCount);
        QVERIFY(_saveRequests >= 1);

        const QString manual = AppStrings::TriggerManual();
        const QList<LogLine> logs = LogsOf(job->Name());
        // At least three entries: added to the queue, started, and the end. The fixed positions 0
        // and 1 below rely on this.
        QVERIFY(logs.size() >= 3);
        QCOMPARE(logs[0].Message, Crlf(u"LogAddedToQueue"_s, {manual}));
        QCOMPARE(logs[0].LogType, u"INFO"_s);
        QCOMPARE(logs[1].Message, Crlf(u"LogBackupStarted"_s, {manual}));
        QStringList errorLines;
        for (const LogLine& line : logs) {
            if (line.Message == AppStrings::MsgTransferErrorDetected()) {
                errorLines.append(line.LogType);
            }
        }
        // The end is the first entry after the two opening ones that isn't a transfer error, since
        // those can come between start and end. The iterator is kept because the run's summary is
        // expected right behind it.
        const auto final = std::find_if(logs.begin() + 2, logs.end(), [](const LogLine& line) {
            return line.Message != AppStrings::MsgTransferErrorDetected();
        });
        QVERIFY(final != logs.end());
        QCOMPARE(final->LogType, logType);
        if (isMissing) {
            // The program and the system's reason, never a cancellation.
            QVERIFY2(final->Message.startsWith(u"Could not start robocopy: "_s),
                     qPrintable(final->Message));
            // The message must carry a reason and not just prefix and trigger. If the trigger
            // reads "Manual Run", the ending checked next takes 14 characters, so more than 20
            // after the prefix leaves at least 7 for the reason.
            QVERIFY(final->Message.size() > u"Could not start robocopy: "_s.size() + 20);
            QVERIFY(final->Message.endsWith(u"\r\n("_s + manual + u')'));
            QVERIFY(_statusMessages.last().contains(u"robocopy"_s));
            QVERIFY(errorLines.isEmpty());
        } else {
            QCOMPARE(final->Message,
                     Crlf(u"LogBackupFinished"_s, {manual, QString::fromLatin1(exitCode)}));
            QCOMPARE(
                _statusMessages.last(),
                CompositeFormat::Format(AppStrings::StatusJobFinished(), {u"Nightly"_s, status}));
            // Both error lines reach the log, as the runner made them.
            QCOMPARE(errorLines, QStringList({u"ERROR"_s, u"ERROR"_s}));
        }

        const std::optional<RunRecord> record = _runHistory->LastRun(job->Id());
        QVERIFY(record);
        // A run that never got a process has no exit code of its own and is stored with -1, which
        // robocopy doesn't use.
        QCOMPARE(record->ExitCode, isMissing ? -1 : exitCode.toInt());
        QCOMPARE(record->EndTime, _clock->Now());

        if (!useNtfy) {
            // There is no event that announces a request not being sent, so the test gives a stray
            // one 50 ms of real time to arrive.
            QTest::qWait(50);
            QVERIFY(_server->Requests().isEmpty());
            return;
        }
        QCOMPARE(_server->Requests().size(), 1);
        QCOMPARE(NotificationTitles(), QStringList(u'[' + status + u"] Nightly"_s));
        // The body is compared line by line in this order. The time is the clock's fixed start,
        // and the options appear just as they were set on the job.
        QStringList expectedBody{
            u"Type: Manual Run"_s,
            u"Source: "_s + job->SourcePath(),
            u"Destination: "_s + job->DestinationPath(),
            u"Options: /E /R:1"_s,
            u"Completed At: 2024-01-15 10:00:00"_s,
        };
        // A run that robocopy ended says what it did, as its log entry after the end does.
        if (!isMissing) {
            // Checked before it is read: the summary is a separate entry behind the end, and
            // without it this iterator would point past the list.
            QVERIFY(final + 1 != logs.end());
            QCOMPARE((final + 1)->LogType, u"INFO"_s);
            // Only the middle of the summary is compared, because the duration after "in" differs
            // from run to run.
            QVERIFY2((final + 1)->Message.contains(u", 1 failed, in "_s),
                     qPrintable((final + 1)->Message));
            expectedBody.append((final + 1)->Message);
        }
        QCOMPARE(QString::fromUtf8(_server->Requests()[0].Body), expectedBody.join(u'\n'));
    }

    // The real engine over a known tree: the summary entry follows the end, the notification
    // carries it as its last line, and runs.json keeps the counts; options that hide the file
    // lines give "not counted".
    void runResultWithTheEngine_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<RunResult>("counts");
        QTest::addColumn<QString>("summaryStart");
        QTest::addColumn<int>("exitCode");

        // The sizes add up to 100 + 2000 = 2100 bytes, shown as 2.1 KB, and the one extra is the
        // file that exists only in the destination. Exit code 3 is robocopy's 1 for copied files
        // plus 2 for extras.
        QTest::newRow("counted") << u"/E"_s
                                 << RunResults::Counted(RunResult::CopiedFiles{2, 0, 0, 0, 0},
                                                        100 + 2000, 1, 0, 0)
                                 << u"Copied 2 files (2.1 KB), 1 extra, in "_s << 3;
        // Without file lines there is nothing to count copies, bytes or extras from, so those are
        // empty and not 0. The exit code is still 3, because the engine did the same work.
        QTest::newRow("/NFL is not counted")
            << u"/E /NFL"_s
            << RunResults::Counted(std::nullopt, std::nullopt, std::nullopt, 0, 0, {u"/NFL"_s})
            << u"Files not counted (/NFL in the options)"_s << 3;
    }

    void runResultWithTheEngine() {
        QFETCH(QString, options);
        QFETCH(RunResult, counts);
        QFETCH(QString, summaryStart);
        QFETCH(int, exitCode);

        // Goes in front of the folder that init() put on PATH, so the real engine is found before
        // the script.
        ProgramSearch::PutFirstOnPath(QStringLiteral(QUILLMERE_BIN_DIR));
        std::shared_ptr<JobConfig> job = MakeJob(u"Tree"_s);
        job->SetExtraOptions(options);
        QDir().mkpath(Steer(*job, u"sub"_s));
        QVERIFY(WriteFile(Steer(*job, u"a.txt"_s), QByteArray(100, 'a')));
        QVERIFY(WriteFile(Steer(*job, u"sub/b.txt"_s), QByteArray(2000, 'b')));
        // The destination must exist for the extra file to be there before the run; the engine
        // would create it only later.
        QDir().mkpath(job->DestinationPath());
        QVERIFY(WriteFile(QDir(job->DestinationPath()).filePath(u"extra.txt"_s), "x"));

        TaskProbe<> run(_pipeline->ExecuteJobAsync(job, {}, {}));
        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        QVERIFY(run.Succeeded());
        Drain();

        const std::optional<RunRecord> record = _runHistory->LastRun(job->Id());
        QVERIFY(record);
        QCOMPARE(RunResults::CountsOf(record->Result), counts);
        QCOMPARE(record->ExitCode, exitCode);

        const QList<LogLine> logs = LogsOf(job->Name());
        const QString finished =
            Crlf(u"LogBackupFinished"_s, {AppStrings::TriggerManual(), QString::number(exitCode)});
        // The end is found by its full text and not by position, as the number of entries before
        // it isn't fixed.
        const auto end = std::find_if(logs.begin(), logs.end(), [&finished](const LogLine& line) {
            return line.Message == finished;
        });
        QVERIFY(end != logs.end() && end + 1 != logs.end());
        const QString summary = (end + 1)->Message;
        QCOMPARE((end + 1)->LogType, u"INFO"_s);
        QCOMPARE(summary, RunResultFormat::Summary(record->Result));
        QVERIFY2(summary.startsWith(summaryStart), qPrintable(summary));

        // The request is polled for, so that one still on its way to the server isn't missed.
        QTRY_COMPARE_WITH_TIMEOUT(_server->Requests().size(), 1, ProcessWait);
        QCOMPARE(QString::fromUtf8(_server->Requests()[0].Body).split(u'\n').last(), summary);

        // The record above came from memory. The flush makes sure the file is written before it is
        // read back, and the comparison then proves that nothing is lost on the way through JSON.
        TaskProbe<> flushed(_runHistory->FlushAsync());
        QTRY_VERIFY_WITH_TIMEOUT(flushed.IsDone(), ProcessWait);
        QFile stored(Path(u"runs.json"_s));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(RunsJsonCodec::Read(stored.readAll()), QList<RunRecord>{*record});
    }

    // A job with a stored run measures the bar against it and never shows the end before the
    // run has ended; a job without one stays indeterminate.
    void progressAgainstThePreviousRun_data() {
        QTest::addColumn<qint64>("previousLines");
        QTest::addColumn<bool>("isDeterminate");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("status");

        QTest::newRow("first run") << qint64(0) << false << 0.0 << QString();
        // The script prints 4 of the previous 10 lines, so the bar stands at 40%. The other 60% of
        // the previous 10 minutes gives the 6 minutes left.
        QTest::newRow("previous run of 10 lines")
            << qint64(10) << true << 40.0 << u"[Bar] about 40% — 4 files so far, ~6 min left"_s;
        // 4 lines against a previous 2 would be 200%. The bar is held at 99%, and the remaining 1%
        // of 10 minutes is shown as about 1 minute.
        QTest::newRow("longer than the previous run")
            << qint64(2) << true << 99.0 << u"[Bar] about 99% — 4 files so far, ~1 min left"_s;
    }

    void progressAgainstThePreviousRun() {
        QFETCH(qint64, previousLines);
        QFETCH(bool, isDeterminate);
        QFETCH(double, percent);
        QFETCH(QString, status);

        std::shared_ptr<JobConfig> job = MakeJob(u"Bar"_s);
        // For the first run no record is stored at all. For the others it must be in the history
        // before the run starts, so that there is something to measure against.
        if (previousLines > 0) {
            RunResult previous;
            previous.CountedLines = previousLines;
            previous.Duration = 10min;
            _runHistory->Record(
                {.JobId = job->Id(), .Result = previous, .ExitCode = 1, .EndTime = _clock->Now()});
        }
        QVERIFY(WriteFile(Steer(*job, u"lines"_s), "  New File  a\n  New File  b\n"
                                                   "  New File  c\n  New File  d\n"));
        // The script prints its four lines and then waits, so the bar stays at a known value while
        // the test reads it.
        Hold(*job);
        double highest = 0;
        // The connection ends with this object. It is declared after the variable that the lambda
        // writes to, so it goes first, and no later signal from the pipeline can reach a variable
        // that is gone.
        QObject context;
        connect(_pipeline.get(), &ObservableObject::PropertyChanged, &context,
                [this, &highest] { highest = std::max(highest, _pipeline->CurrentProgress()); });

        TaskProbe<> run(_pipeline->ExecuteJobAsync(job, {}, {}));
        // Without a previous run the status names the job, the number of lines so far and the
        // latest line, with no percentage.
        const QString unmeasured = CompositeFormat::Format(AppStrings::StatusJobProgress(),
                                                           {u"Bar"_s, u"4"_s, u"New File  d"_s});
        QTRY_COMPARE_WITH_TIMEOUT(_statusMessages.last(), isDeterminate ? status : unmeasured,
                                  ProcessWait);
        QCOMPARE(_pipeline->IsProgressIndeterminate(), !isDeterminate);
        QCOMPARE(_pipeline->CurrentProgress(), percent);
        // Compared while the run is still held, so the bar can't have jumped beyond the expected
        // value and come back.
        QCOMPARE(highest, percent);
        Release(*job);
        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        Drain();
        QVERIFY(!_pipeline->IsProgressIndeterminate());
        QCOMPARE(_pipeline->CurrentProgress(), 0.0);
        // Checked again after the end: finishing returns the bar to 0 without passing through 100.
        QVERIFY(highest <= RunProgressEstimate::MaximumPercent);
    }

    // A mirroring job over an empty source (an unmounted drive, a disconnected share) is not run,
    // with the real engine behind the pipeline; every other shape runs as before.
    void mirrorGuardWithTheRealEngine_data() {
        QTest::addColumn<int>("backupMode");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("sourceFiles");
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("finalLog");
        QTest::addColumn<QString>("logType");
        QTest::addColumn<bool>("destinationKept");

        const QString notRun = AppStrings::StatusJobSourceEmpty();
        // The 3 belongs to the three files that the test puts under the destination, so the two
        // have to change together.
        const QString guarded = Crlf(u"LogSourceEmpty"_s, {u"3"_s, AppStrings::TriggerManual()});
        const auto finished = [](const QString& code) {
            return Crlf(u"LogBackupFinished"_s, {AppStrings::TriggerManual(), code});
        };
        const auto success = [](const QString& code) {
            return CompositeFormat::Format(AppStrings::StatusJobCompletedSuccess(), {code});
        };
        QTest::newRow("empty source under /MIR: the full destination is kept")
            << 3 << u"/MIR /R:0 /W:0"_s << QStringList{} << true << notRun << guarded << u"ERROR"_s
            << true;
        // The null text means that the job's options are left alone, so the deletion here follows
        // from mode 0 itself and not from a switch in the options.
        QTest::newRow("empty source in Mirror mode")
            << 0 << QString() << QStringList{} << true << notRun << guarded << u"ERROR"_s << true;
        // Lower case and /purge without /MIR: the guard has to recognise deletion however the
        // switch is written.
        QTest::newRow("empty source under /purge")
            << 3 << u"/e /purge /R:0 /W:0"_s << QStringList{} << true << notRun << guarded
            << u"ERROR"_s << true;
        // Files are copied (1) and the old ones are extras (2), hence code 3. The destination ends
        // up equal to the source, so its previous files are gone.
        QTest::newRow("a source with files mirrors as before")
            << 3 << u"/MIR /R:0 /W:0"_s << QStringList{u"new.txt"_s, u"deep/er.txt"_s} << true
            << success(u"3"_s) << finished(u"3"_s) << u"SUCCESS"_s << false;
        // A missing source isn't an empty one. The guard lets it through and the engine reports
        // the error itself, with its usual code and log entries.
        QTest::newRow("missing source: robocopy's own error 16, nothing deleted")
            << 3 << u"/MIR /R:0 /W:0"_s << QStringList{} << false
            << CompositeFormat::Format(AppStrings::StatusJobCompletedError(), {u"16"_s})
            << finished(u"16"_s) << u"ERROR"_s << true;
        // Nothing is copied and the destination's files are only reported as extras, hence code 2.
        // Since nothing would be deleted, the guard has no reason to stop the run.
        QTest::newRow("empty source without deleting (/E) runs and reports the extras")
            << 3 << u"/E /R:0 /W:0"_s << QStringList{} << true << success(u"2"_s)
            << finished(u"2"_s) << u"SUCCESS"_s << true;
    }

    void mirrorGuardWithTheRealEngine() {
        QFETCH(int, backupMode);
        QFETCH(QString, options);
        QFETCH(QStringList, sourceFiles);
        QFETCH(bool, sourceExists);
        QFETCH(QString, status);
        QFETCH(QString, finalLog);
        QFETCH(QString, logType);
        QFETCH(bool, destinationKept);
        ProgramSearch::PutFirstOnPath(QStringLiteral(QUILLMERE_BIN_DIR));
        const int sleepCount = SleepPreventer::Shared().PreventCount();
        auto job = std::make_shared<JobConfig>();
        job->SetName(u"Backup"_s);
        job->SetSourcePath(Path(u"drive"_s));
        job->SetDestinationPath(Path(u"backup"_s));
        job->SetBackupModeIndex(backupMode);
        // Tests for null and not for empty, because an empty text set on purpose would still be a
        // value of its own.
        if (!options.isNull()) {
            job->SetExtraOptions(options);
        }
        if (sourceExists) {
            QVERIFY(QDir().mkpath(Path(u"drive"_s)));
        }
        for (const QString& file : sourceFiles) {
            // The parent folder is created for each file, as opening a file for writing doesn't
            // create the folders in its path.
            QVERIFY(QDir().mkpath(QFileInfo(Path(u"drive/"_s + file)).path()));
            QVERIFY(WriteFile(Path(u"drive/"_s + file), file.toUtf8()));
        }
        for (const QString& file : {u"a.txt"_s, u"b.txt"_s, u"photos/1.jpg"_s}) {
            QVERIFY(QDir().mkpath(QFileInfo(Path(u"backup/"_s + file)).path()));
            QVERIFY(WriteFile(Path(u"backup/"_s + file), "kept"));
        }
        // Taken before the run, with the content of the files, so a file that was rewritten or
        // deleted shows up and not only a changed count.
        const QMap<QString, QByteArray> backupBefore = TestFiles::Tree(Path(u"backup"_s));

        TaskProbe<ExecutionOutcome> run(
            _pipeline->ExecuteJobForOutcomeAsync(job, {}, AppStrings::TriggerManual()));
        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        QVERIFY(run.Succeeded());
        Drain();

        QCOMPARE(job->Status(), status);
        // A guarded run counts as refused. Robocopy's own error 16 still counts as completed,
        // since the program ran to its end and gave a code.
        QCOMPARE(run.Value().Result, status == AppStrings::StatusJobSourceEmpty()
                                         ? ExecutionOutcome::Kind::Refused
                                         : ExecutionOutcome::Kind::Completed);
        QCOMPARE(TestFiles::Tree(Path(u"backup"_s)),
                 destinationKept ? backupBefore : TestFiles::Tree(Path(u"drive"_s)));
        QList<LogLine> logs = LogsOf(u"Backup"_s);
        // The engine may log any number of error lines for a missing source. They are dropped so
        // that the final entry is the last one.
        logs.removeIf([](const LogLine& line) {
            return line.Message == AppStrings::MsgTransferErrorDetected();
        });
        // A run that robocopy ended by itself is followed by its result.
        if (logs.last().Message.startsWith(u"Copied "_s)) {
            logs.removeLast();
        }
        QVERIFY(logs.size() >= 2);
        QCOMPARE(logs.last().Message, finalLog);
        QCOMPARE(logs.last().LogType, logType);
        // A refused mirror is notified as well, unlike a start that is refused because the job is
        // already queued.
        QCOMPARE(NotificationTitles(), QStringList(u'[' + status + u"] Backup"_s));
        QVERIFY(!_pipeline->IsInPipeline(job->Id()));
        QCOMPARE(SleepPreventer::Shared().PreventCount(), sleepCount);
        if (status == AppStrings::StatusJobSourceEmpty()) {
            // Nothing ran: the run is not stamped, and it never said it started.
            QCOMPARE(job->LastRun(), std::nullopt);
            // Just the two entries: added to the queue, and the reason why it wasn't run.
            QCOMPARE(logs.size(), 2);
            QCOMPARE(_statusMessages.last(),
                     CompositeFormat::Format(AppStrings::StatusJobSourceEmptyMsg(),
                                             {u"Backup"_s, u"3"_s}));
        } else {
            QCOMPARE(job->LastRun(), std::optional<QDateTime>(_clock->Now()));
        }
    }

    // Run Now for A while B runs; a second start of B is refused; cancelling A while it waits
    // and B while it runs; the bar and the sleep requests follow the table.
    void queueAndCancel() {
        // Jobs start in the order B, A, C. The sleep requests rise to 3 and fall by one as each
        // job leaves: A by cancellation in the queue, B by cancellation while running, C by
        // finishing.
        const int sleepCount = SleepPreventer::Shared().PreventCount();
        std::shared_ptr<JobConfig> b = MakeJob(u"B"_s);
        std::shared_ptr<JobConfig> a = MakeJob(u"A"_s);
        std::shared_ptr<JobConfig> c = MakeJob(u"C"_s);
        // B and C are held so that each stays running until the test ends it. A needs no hold
        // because it is cancelled before it gets the slot.
        Hold(*b);
        Hold(*c);
        // A date far from the clock's time, so that a stamp made by mistake would show.
        a->SetLastRun(QDateTime(QDate(2023, 5, 1), QTime(8, 0)));

        TaskProbe<> runB(_pipeline->ExecuteJobAsync(b, {}, AppStrings::TriggerScheduled()));
        QTRY_VERIFY_WITH_TIMEOUT(Pid(*b) > 0, ProcessWait);
        QCOMPARE(b->Status(), AppStrings::StatusJobRunning());
        TaskProbe<> runA(_pipeline->ExecuteJobAsync(a, {}, {}));
        TaskProbe<> runC(_pipeline->ExecuteJobAsync(c, {}, {}));
        QCOMPARE(a->Status(), AppStrings::StatusJobQueued());
        QCOMPARE(LogsOf(u"A"_s).size(), 0); // the log entry is posted
        Drain();
        QCOMPARE(LogsOf(u"A"_s).size(), 1);
        QCOMPARE(LogsOf(u"A"_s)[0].Message,
                 Crlf(u"LogAddedToQueue"_s, {AppStrings::TriggerManual()}));
        // Waiting jobs hold a sleep request too, or the machine could fall asleep between two
        // runs.
        QCOMPARE(SleepPreventer::Shared().PreventCount(), sleepCount + 3);

        // Refused: only the status line changes.
        const int bLogs = LogsOf(u"B"_s).size();
        TaskProbe<> again(_pipeline->ExecuteJobAsync(b, {}, AppStrings::TriggerScheduled()));
        // Done without the event loop having run, so the refusal happens within the call itself.
        QVERIFY(again.IsDone());
        QCOMPARE(_statusMessages.last(),
                 CompositeFormat::Format(AppStrings::StatusJobAlreadyQueued(), {u"B"_s}));
        QCOMPARE(b->Status(), AppStrings::StatusJobRunning());
        Drain();
        QCOMPARE(LogsOf(u"B"_s).size(), bLogs);
        QCOMPARE(SleepPreventer::Shared().PreventCount(), sleepCount + 3);

        // A leaves the queue: no notification, LastRun unchanged, B keeps running.
        QVERIFY(_pipeline->CancelExecution(a->Id()));
        QTRY_VERIFY_WITH_TIMEOUT(runA.IsDone(), ProcessWait);
        QCOMPARE(a->Status(), AppStrings::StatusJobQueueCanceled());
        QCOMPARE(a->LastRun(), std::optional<QDateTime>(QDateTime(QDate(2023, 5, 1), QTime(8, 0))));
        Drain();
        QCOMPARE(LogsOf(u"A"_s).last().Message,
                 Crlf(u"LogQueueCanceled"_s, {AppStrings::TriggerManual()}));
        QCOMPARE(LogsOf(u"A"_s).last().LogType, u"WARNING"_s);
        QCOMPARE(b->Status(), AppStrings::StatusJobRunning());
        QVERIFY(_pipeline->IsProgressIndeterminate());
        QCOMPARE(SleepPreventer::Shared().PreventCount(), sleepCount + 2);
        QVERIFY(!_pipeline->CancelExecution(a->Id()));

        // B is cancelled while robocopy runs: its tree ends, it is notified and stamped.
        const qint64 pidB = Pid(*b);
        QVERIFY(_pipeline->CancelExecution(b->Id()));
        QTRY_VERIFY_WITH_TIMEOUT(runB.IsDone(), ProcessWait);
        QCOMPARE(b->Status(), AppStrings::StatusJobCanceled());
        QCOMPARE(b->LastRun(), std::optional<QDateTime>(_clock->Now()));
        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(pidB), ProcessWait);
        Drain();
        QCOMPARE(LogsOf(u"B"_s).last().Message,
                 Crlf(u"LogProcessCanceled"_s, {AppStrings::TriggerScheduled()}));
        QCOMPARE(LogsOf(u"B"_s).last().LogType, u"WARNING"_s);
        // Exactly one title, which also proves that A, cancelled in the queue, sent nothing.
        QCOMPARE(NotificationTitles(), QStringList(u"[Canceled] B"_s));

        // C got the slot; while it is in the table the bar stays indeterminate.
        QTRY_COMPARE_WITH_TIMEOUT(c->Status(), AppStrings::StatusJobRunning(), ProcessWait);
        QVERIFY(_pipeline->IsProgressIndeterminate());
        QCOMPARE(SleepPreventer::Shared().PreventCount(), sleepCount + 1);
        Release(*c);
        QTRY_VERIFY_WITH_TIMEOUT(runC.IsDone(), ProcessWait);
        QCOMPARE(c->Status(),
                 CompositeFormat::Format(AppStrings::StatusJobCompletedSuccess(), {u"0"_s}));
        QVERIFY(!_pipeline->IsProgressIndeterminate());
        QCOMPARE(SleepPreventer::Shared().PreventCount(), sleepCount);
        // The second title is C's. B's came earlier and A has none.
        QTRY_COMPARE_WITH_TIMEOUT(NotificationTitles().size(), 2, ProcessWait);
    }

    // What a caller that waits for a run learns of its end, also when the run was cancelled
    // while it waited in the queue.
    void outcomeForTheCaller_data() {
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<bool>("isMissing");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<ExecutionOutcome>("outcome");

        using Kind = ExecutionOutcome::Kind;
        QTest::newRow("success code")
            << "1"_ba << false << QString() << ExecutionOutcome{Kind::Completed, 1};
        QTest::newRow("error code")
            << "16"_ba << false << QString() << ExecutionOutcome{Kind::Completed, 16};
        QTest::newRow("robocopy missing")
            << "0"_ba << true << QString() << ExecutionOutcome{Kind::SystemError, -1};
        // A cancelled run reports -1 whether or not its process had started, so the caller has to
        // look at the kind and not at the code.
        QTest::newRow("cancelled while running")
            << "0"_ba << false << u"running"_s << ExecutionOutcome{Kind::Canceled, -1};
        QTest::newRow("cancelled while queued")
            << "0"_ba << false << u"queued"_s << ExecutionOutcome{Kind::Canceled, -1};
    }

    // The three kinds of row differ in what must be true before the run starts: a blocker in the
    // slot for "queued", a hold file for "running", and a PATH without robocopy for the missing
    // program.
    void outcomeForTheCaller() {
        QFETCH(QByteArray, exitCode);
        QFETCH(bool, isMissing);
        QFETCH(QString, cancel);
        QFETCH(ExecutionOutcome, outcome);

        std::shared_ptr<JobConfig> blocker = MakeJob(u"Blocker"_s);
        // Optional because a probe starts with its task, and just one row needs a blocker.
        std::optional<TaskProbe<>> blockerRun;
        if (cancel == u"queued"_s) {
            Hold(*blocker);
            blockerRun.emplace(_pipeline->ExecuteJobAsync(blocker, {}, {}));
            // The blocker's process has to be running first. Only then is it certain that the slot
            // is taken and the job under test has to wait.
            QTRY_VERIFY_WITH_TIMEOUT(Pid(*blocker) > 0, ProcessWait);
        }
        std::shared_ptr<JobConfig> job = MakeJob(u"Nightly"_s);
        QVERIFY(WriteFile(Steer(*job, u"exitcode"_s), exitCode));
        if (cancel == u"running"_s) {
            Hold(*job);
        }
        if (isMissing) {
            qputenv("PATH", QFile::encodeName(Path(u"no-programs-here"_s)));
        }

        TaskProbe<ExecutionOutcome> run(
            _pipeline->ExecuteJobForOutcomeAsync(job, {}, AppStrings::TriggerCommandLine()));
        QVERIFY(!run.IsDone());
        if (cancel == u"running"_s) {
            // Cancelling earlier would test a start that was interrupted. The pid shows that the
            // script is running, so the cancellation has a process to end.
            QTRY_VERIFY_WITH_TIMEOUT(Pid(*job) > 0, ProcessWait);
        }
        if (!cancel.isEmpty()) {
            QVERIFY(_pipeline->CancelExecution(job->Id()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        QVERIFY(run.Succeeded());
        QCOMPARE(run.Value(), outcome);

        // Lets the blocker finish by itself, so that no script is left waiting when cleanup()
        // takes the pipeline away.
        if (blockerRun) {
            Release(*blocker);
            QTRY_VERIFY_WITH_TIMEOUT(blockerRun->IsDone(), ProcessWait);
        }
    }

    // A job already in the pipeline is refused before the caller's first wait.
    void refusedRunIsKnownAtOnce() {
        std::shared_ptr<JobConfig> job = MakeJob(u"Busy"_s);
        Hold(*job);
        TaskProbe<> first(_pipeline->ExecuteJobAsync(job, {}, {}));
        // Kept as a plain task at first: readiness has to be checked before anything awaits it,
        // because a caller must be able to see a refusal without waiting.
        QCoro::Task<ExecutionOutcome> second =
            _pipeline->ExecuteJobForOutcomeAsync(job, {}, AppStrings::TriggerCommandLine());
        QVERIFY(second.isReady());
        TaskProbe<ExecutionOutcome> refused(std::move(second));
        QVERIFY(refused.IsDone());
        // The refusal is the default-made outcome, so a caller can compare with an empty one.
        QCOMPARE(refused.Value(), ExecutionOutcome{});
        QCOMPARE(_statusMessages.last(),
                 CompositeFormat::Format(AppStrings::StatusJobAlreadyQueued(), {u"Busy"_s}));
        Release(*job);
        QTRY_VERIFY_WITH_TIMEOUT(first.IsDone(), ProcessWait);
    }

    // A cancellation through the scheduler's token is reported like the Cancel command.
    void schedulerTokenCancels() {
        std::shared_ptr<JobConfig> job = MakeJob(u"Watched"_s);
        Hold(*job);
        // The source stays with the test and the run gets only its token. The Cancel command goes
        // through CancelExecution() instead, and both have to end alike.
        CancellationSource scheduler;
        TaskProbe<> run(
            _pipeline->ExecuteJobAsync(job, scheduler.Token(), AppStrings::TriggerScheduled()));
        QTRY_VERIFY_WITH_TIMEOUT(Pid(*job) > 0, ProcessWait);
        scheduler.Cancel();
        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        QCOMPARE(job->Status(), AppStrings::StatusJobCanceled());
        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(Pid(*job)), ProcessWait);
    }

    // Progress reports still queued when the run ends leave its final status and the bar alone.
    void lateProgressNeverOverwritesTheEnd() {
        // Blocks the event loop while the script prints 2001 lines, so that reports and the end of
        // the run are delivered together, and then checks that the end has the last word.
        std::shared_ptr<JobConfig> job = MakeJob(u"Busy"_s);
        QByteArray lines;
        for (int i = 0; i < 2000; ++i) {
            lines += "  New File  file" + QByteArray::number(i) + ".txt\n";
        }
        // The error is the very last line, so it belongs to the report most likely to be still
        // waiting when the run ends. It has no reason line after it, hence one expected entry.
        lines += "2024/01/15 10:00:00 ERROR 2 (0x00000002) Copying File last.txt\n";
        QVERIFY(WriteFile(Steer(*job, u"lines"_s), lines));
        QVERIFY(WriteFile(Steer(*job, u"exitcode"_s), "1"));
        QStringList seen;
        QObject context;
        connect(_pipeline.get(), &ObservableObject::PropertyChanged, &context,
                [this, &seen](const QString& name) {
                    seen.append(name + u'=' +
                                (_pipeline->IsProgressIndeterminate() ? u"1"_s : u"0"_s));
                });

        TaskProbe<> run(_pipeline->ExecuteJobAsync(job, {}, {}));
        QCOMPARE(job->Status(), AppStrings::StatusJobRunning());
        // A busy UI thread: the reports and the end of the run queue up together.
        QTRY_VERIFY_WITH_TIMEOUT(Pid(*job) > 0, ProcessWait);
        // Sleeps without processing events on purpose. Polling with QTRY here would deliver the
        // reports one by one and the situation under test would not arise.
        while (TestProcesses::IsAlive(Pid(*job))) {
            QThread::msleep(20);
        }
        QThread::msleep(300);
        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        Drain();

        const QString finished =
            CompositeFormat::Format(AppStrings::StatusJobFinished(), {u"Busy"_s, job->Status()});
        QCOMPARE(_statusMessages.last(), finished);
        QVERIFY(!_pipeline->IsProgressIndeterminate());
        // The last change must be the bar being switched off. A report applied after the end would
        // have added another entry.
        QCOMPARE(seen.last(), u"IsProgressIndeterminate=0"_s);
        // The error entry of the last report is not lost with it.
        int errors = 0;
        for (const LogLine& line : LogsOf(u"Busy"_s)) {
            errors += line.Message == AppStrings::MsgTransferErrorDetected() ? 1 : 0;
        }
        QCOMPARE(errors, 1);
    }

    // The app ends while one job runs and another waits: both are cancelled and reported, the
    // running one is notified within the bound even when the server never answers, and no
    // robocopy is left.
    void shutdownCancelsAndReports() {
        // Set before the run starts, since the notification goes out as soon as the cancellation
        // is handled.
        _server->SetAnswer("/", RecordingHttpServer::NeverAnswer);
        std::shared_ptr<JobConfig> running = MakeJob(u"Running"_s);
        std::shared_ptr<JobConfig> waiting = MakeJob(u"Waiting"_s);
        Hold(*running);
        TaskProbe<> first(_pipeline->ExecuteJobAsync(running, {}, {}));
        TaskProbe<> second(_pipeline->ExecuteJobAsync(waiting, {}, {}));
        QTRY_VERIFY_WITH_TIMEOUT(Pid(*running) > 0, ProcessWait);

        TaskProbe<> shutdown(_pipeline->ShutdownAsync());
        // The request has arrived but gets no answer, so the shutdown is now waiting for it, as
        // the next check confirms.
        QTRY_COMPARE_WITH_TIMEOUT(_server->Requests().size(), 1, ProcessWait);
        QVERIFY(!shutdown.IsDone());
        // Moves the clock by the whole limit at once, which ends the wait without the test
        // spending that time.
        _clock->Advance(ExecutionPipeline::ExitNotificationTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(shutdown.IsDone(), ProcessWait);
        QVERIFY(first.IsDone() && second.IsDone());
        // Checked directly and not polled: when the shutdown is done, the process must already
        // have ended.
        QVERIFY(!TestProcesses::IsAlive(Pid(*running)));
        QCOMPARE(running->Status(), AppStrings::StatusJobCanceled());
        QCOMPARE(waiting->Status(), AppStrings::StatusJobQueueCanceled());
        Drain();
        QCOMPARE(LogsOf(u"Running"_s).last().LogType, u"WARNING"_s);
        QCOMPARE(LogsOf(u"Waiting"_s).last().LogType, u"WARNING"_s);
        // At least one save request for each of the two jobs.
        QVERIFY(_saveRequests >= 2);
    }

    // The owner goes while one run is queued and another runs: both end without touching it,
    // the tree is ended and the sleep requests are given back.
    void destroyedWhileRunningAndQueued() {
        const int sleepCount = SleepPreventer::Shared().PreventCount();
        std::shared_ptr<JobConfig> running = MakeJob(u"Running"_s);
        std::shared_ptr<JobConfig> waiting = MakeJob(u"Waiting"_s);
        Hold(*running);
        TaskProbe<> first(_pipeline->ExecuteJobAsync(running, {}, {}));
        TaskProbe<> second(_pipeline->ExecuteJobAsync(waiting, {}, {}));
        QTRY_VERIFY_WITH_TIMEOUT(Pid(*running) > 0, ProcessWait);
        // The entries so far are saved; the runs add none once the pipeline is gone.
        WaitForFlush(_logBook->FlushAsync());

        // Destroys the pipeline with both runs unfinished. What it refers to goes right after it,
        // so a run that still touched the log or the notifications would be using destroyed
        // objects.
        _pipeline.reset();
        _logBook.reset();
        _notificationService.reset();
        QTRY_VERIFY_WITH_TIMEOUT(first.IsDone(), ProcessWait);
        QTRY_VERIFY_WITH_TIMEOUT(second.IsDone(), ProcessWait);
        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(Pid(*running)), ProcessWait);
        // Polled because the runs give their requests back as they unwind, with no pipeline left
        // to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(SleepPreventer::Shared().PreventCount(), sleepCount, ProcessWait);
        Drain();
        QVERIFY(_server->Requests().isEmpty());
        // Leaves a complete fixture behind and flushes the history that was still open from this
        // test.
        CreatePipeline();
    }
};

// Starts the tests with an event loop but without a GUI, so they also run where there is no
// display.
QTEST_GUILESS_MAIN(ExecutionPipelineTest)
#include "ExecutionPipelineTest.moc"
