/*
 * Drives a MainWindowViewModel through whole runs against real child processes, a temporary data
 * directory, a fake clock and a local HTTP server that records requests. A test puts the directory
 * of the robocopy it wants first on PATH, builds the view model and waits for its start-up, then
 * adds a job and runs it by command or by Id. Results arrive through the event loop, so they are
 * polled with a timeout and then checked in the live job and, in several tests, in the JSON files
 * on disk. Time moves only when a test advances the clock, which makes recorded run times exactly
 * comparable. PATH and the ntfy address are process-wide, so they are set up around every test.
 */
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/notify/NtfyServer.h"
#include "core/power/SleepPreventer.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/LogsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "platform/ProgramSearch.h"
#include "support/FakeClock.h"
#include "support/RecordingHttpServer.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"
#include "ui/viewmodel/Command.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Waits on real processes: generous for loaded and sanitizer runs, and free when they end sooner.
constexpr int ProcessWait = 60000;

// Start-up queries the logon task through a real process: generous for loaded and sanitizer runs,
// and it costs nothing when the signal comes sooner.
constexpr int StartUpWait = 60000;

// Creates the parent directories first, since opening a file does not. A failed mkpath needs no
// check of its own because the open then fails. Existing content is replaced, and the file is
// closed when the function returns, so a process started afterwards sees all of it.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Run Now through the controller, as the window's buttons drive it.
class ManualRunTest : public QObject {
    Q_OBJECT

private:
    // The view model is built on this directory and this clock, so it has to go before them. It is
    // declared after them and is therefore destroyed earlier, and cleanup() resets it explicitly
    // as well.
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<RecordingHttpServer> _server;
    std::unique_ptr<MainWindowViewModel> _viewModel;
    QByteArray _savedPath;

    QString Path(const QString& name) const { return _root->filePath(name); }

    // Start-up completes through the event loop, so the spy is attached right after construction
    // and the wait spins the loop. Returns null if the signal does not come in time, which callers
    // must check. The fixture keeps ownership: the pointer is valid until _viewModel is reset or
    // replaced.
    MainWindowViewModel* MakeViewModel() {
        _viewModel = std::make_unique<MainWindowViewModel>(DataPaths(Path(u"Data"_s)), *_clock);
        QSignalSpy finished(_viewModel.get(), &MainWindowViewModel::InitializationFinished);
        return finished.wait(StartUpWait) ? _viewModel.get() : nullptr;
    }

    // Adds a job over `source` and `destination`, selected, with ntfy switched on.
    static void AddJob(MainWindowViewModel& viewModel, const QString& name, const QString& source,
                       const QString& destination) {
        // The values go into the editor's working copy only. The listed job gets them when a run
        // or a save commits that copy, so a caller that starts a run by Id has to save first.
        viewModel.AddJob();
        viewModel.EditingJob()->SetName(name);
        viewModel.EditingJob()->SetSourcePath(source);
        viewModel.EditingJob()->SetDestinationPath(destination);
    }

private Q_SLOTS:
    void init() {
        // Taken before a test puts its own directory in front, so that cleanup() can undo the
        // change for the next test.
        _savedPath = qgetenv("PATH");
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
        // Assigning here also destroys the previous test's directory, clock and server. By then
        // cleanup() has already removed the view model that used them.
        _clock = std::make_unique<FakeClock>();
        _server = std::make_unique<RecordingHttpServer>();
        // Set before any view model exists, so notifications go to the local server. Each test has
        // a new server, and this overwrites the address of the last one.
        qputenv(NtfyServer::AddressVariable, _server->BaseAddress().toUtf8());
    }

    void cleanup() {
        // Runs after a failed test too, where a check has returned early and the view model may
        // still have a run going. Events posted during its destruction are delivered before the
        // next test begins.
        _viewModel.reset();
        QCoreApplication::sendPostedEvents();
        qputenv("PATH", _savedPath);
    }

    // The real engine copies a tree; the controller shows, stores, logs and notifies the run.
    void runNowCopiesLogsStoresAndNotifies() {
        ProgramSearch::PutFirstOnPath(QStringLiteral(QUILLMERE_BIN_DIR));
        const QString source = Path(u"source"_s);
        const QString destination = Path(u"destination"_s);
        QVERIFY(WriteFile(source + u"/a.txt"_s, "alpha"));
        QVERIFY(WriteFile(source + u"/nested/b.bin"_s, QByteArray(70000, 'b')));
        QVERIFY(WriteFile(source + u"/nested/deeper/c.txt"_s, "gamma"));

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->Settings()->SetUseNtfy(true);
        viewModel->SetRawNtfyTopic(u"e2e-topic"_s);
        viewModel->SaveSettings();
        AddJob(*viewModel, u"Photos"_s, source, destination);
        // The switch asks robocopy to descend into subdirectories. The comparison of both trees
        // below depends on it, because two of the three files lie under nested.
        viewModel->EditingJob()->SetExtraOptions(u"/E"_s);
        JobConfig* job = viewModel->SelectedJob();
        QVERIFY(viewModel->RunJobNowCommand()->CanExecute());
        QVERIFY(!viewModel->CancelJobCommand()->CanExecute());
        // Attached before Execute so that no change is missed. CanExecute already answers
        // correctly right after the call, while the signal may come later and is therefore polled.
        QSignalSpy canCancel(viewModel->CancelJobCommand(), &Command::CanExecuteChanged);

        viewModel->RunJobNowCommand()->Execute();
        // The working copy's values are the job's before it runs.
        QCOMPARE(job->SourcePath(), source);
        QVERIFY(viewModel->IsSelectedJobRunning());
        QVERIFY(!viewModel->RunJobNowCommand()->CanExecute());
        QVERIFY(viewModel->CancelJobCommand()->CanExecute());
        QTRY_VERIFY_WITH_TIMEOUT(canCancel.count() >= 1, ProcessWait);

        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->IsSelectedJobRunning(), 20000);
        // Exit code 1 is robocopy's way of saying that files were copied, so here a non-zero code
        // is a success.
        const QString status = u"Success Code: 1"_s;
        QCOMPARE(job->Status(), status);
        QCOMPARE(viewModel->StatusMessage(), u"'Photos' finished: "_s + status);
        QCOMPARE(TestFiles::Tree(destination), TestFiles::Tree(source));
        QVERIFY(viewModel->RunJobNowCommand()->CanExecute());
        QVERIFY(!viewModel->CurrentProgress());
        QVERIFY(!viewModel->IsProgressIndeterminate());

        // The notification is sent apart from the end of the run, so it needs a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(_server->Requests().size(), 1, ProcessWait);
        const RecordingHttpServer::Request& request = _server->Requests()[0];
        QVERIFY(request.Target.startsWith("/e2e-topic?title="));
        // The prefix check above guarantees that the first '=' is the one after title. Everything
        // behind it is decoded, so the match also shows that no further parameter follows: the
        // result must be "[Success Code: 1] Photos".
        QCOMPARE(QUrl::fromPercentEncoding(request.Target.mid(request.Target.indexOf('=') + 1)),
                 u'[' + status + u"] Photos"_s);
        QVERIFY(
            QString::fromUtf8(request.Body).startsWith(u"Type: Manual Run\nSource: "_s + source));

        // The flush is started first and the clock moved afterwards, so that work waiting for the
        // fake time can fall due while the probe watches the task.
        TaskProbe<> flushed(viewModel->FlushAsync());
        _clock->Advance(std::chrono::seconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(flushed.IsDone(), ProcessWait);
        const DataPaths paths(Path(u"Data"_s));
        const auto jobs = JobsJsonCodec::Read(TestFiles::ReadAll(paths.JobsFile()));
        QVERIFY(jobs && jobs->size() == 1);
        QCOMPARE(jobs->front()->Status(), status);
        // The clock has moved once since the run, by one second. A run that ended at T is read
        // back at T+1, and taking one second off gives T again.
        QCOMPARE(jobs->front()->LastRun(), std::optional<QDateTime>(_clock->Now().addSecs(-1)));
        const auto logs = LogsJsonCodec::Read(TestFiles::ReadAll(paths.LogsFile()), _clock->Now());
        QVERIFY(logs);
        QStringList messages;
        for (const ErrorLogItem& entry : *logs) {
            if (entry.JobName == u"Photos"_s) {
                // A message can have several lines parted by CRLF, with details such as "(Manual
                // Run)" after the first. Only the first line is kept, to compare the order of
                // events.
                messages.append(entry.LogType + u' ' + entry.Message.section(u"\r\n"_s, 0, 0));
            }
        }
        // The run's result follows its end.
        QCOMPARE(messages.size(), 4);
        // Relies on the size check above, as takeLast must not be called on an empty list. It also
        // removes the entry, leaving exactly the three that are compared next.
        QVERIFY2(messages.takeLast().startsWith(u"INFO Copied "_s),
                 qPrintable(messages.join(u'|')));
        QCOMPARE(messages, (QStringList{u"INFO Added to execution queue"_s,
                                        u"INFO Backup started"_s, u"SUCCESS Backup finished"_s}));
    }

    void laterSaveOrRunKeepsTheLastRun_data() {
        // Qt Test calls the test of the same name once for each row, with init() and cleanup()
        // around each, so the two rows share no files or jobs.
        QTest::addColumn<bool>("isRunNow");
        QTest::newRow("Save") << false;
        QTest::newRow("Run Now") << true;
    }

    // The job stays selected through a run; committing the working copy afterwards, whose
    // Status and LastRun are those from before the run, keeps the run's own in the list and in
    // jobs.json.
    void laterSaveOrRunKeepsTheLastRun() {
        QFETCH(bool, isRunNow);
        // Exits 1 at once, unless the source holds a file named "hold": then once it is gone.
        QDir().mkpath(Path(u"bin"_s));
        // Stands in for the engine. The first argument is the source directory, so a test can hold
        // a run open by placing a file there and end it by deleting that file.
        QVERIFY(WriteFile(Path(u"bin/robocopy"_s),
                          "#!/bin/sh\nwhile [ -e \"$1/hold\" ]; do sleep 0.05; done\nexit 1\n"));
        // A newly written file is not executable, and the script could not be started without
        // this.
        QVERIFY(QFile::setPermissions(Path(u"bin/robocopy"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ProgramSearch::PutFirstOnPath(Path(u"bin"_s));
        QVERIFY(QDir().mkpath(Path(u"source"_s)));
        const DataPaths paths(Path(u"Data"_s));
        // Gives the single job in jobs.json, or null while there is no readable list of exactly
        // one. Null counts as "not yet", so the polling checks test it before they use it. The
        // shared pointer keeps the job alive after the decoded list is gone.
        const auto stored = [&paths]() -> std::shared_ptr<JobConfig> {
            // Replaced whole by each save: absent or complete.
            const QByteArray bytes = TestFiles::ReadAll(paths.JobsFile());
            if (bytes.isEmpty()) {
                return nullptr;
            }
            auto jobs = JobsJsonCodec::Read(bytes);
            if (!jobs || jobs->size() != 1) {
                return nullptr;
            }
            return std::move(jobs->front());
        };

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJob(*viewModel, u"Photos"_s, Path(u"source"_s), Path(u"destination"_s));
        JobConfig* job = viewModel->SelectedJob();
        // The status from before the run. Finding it unchanged in the editor afterwards proves
        // that the working copy really is out of date, without which the later commit would test
        // nothing.
        const QString editorStatus = viewModel->EditingJob()->Status();
        viewModel->RunJobNowCommand()->Execute();
        QTRY_COMPARE_WITH_TIMEOUT(job->Status(), u"Success Code: 1"_s, ProcessWait);
        const std::optional<QDateTime> lastRun = job->LastRun();
        QVERIFY(lastRun);
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->IsSelectedJobRunning(), ProcessWait);
        QCOMPARE(viewModel->SelectedJob(), job);
        QCOMPARE(viewModel->EditingJob()->Status(), editorStatus);
        // Sets the next run's time well apart from the first, so that a kept LastRun cannot be
        // mistaken for a new one.
        _clock->Advance(std::chrono::hours(1));
        QTRY_VERIFY_WITH_TIMEOUT(stored() && stored()->LastRun() == lastRun, ProcessWait);

        viewModel->EditingJob()->SetName(u"Photos weekly"_s);
        if (isRunNow) {
            // The file must exist before the run starts, or the script would exit at once and the
            // checks below would race with its end.
            QVERIFY(WriteFile(Path(u"source/hold"_s), "1"));
            viewModel->RunJobNowCommand()->Execute();
            QVERIFY(viewModel->IsSelectedJobRunning());
        } else {
            viewModel->SaveJobCommand()->Execute();
            QCOMPARE(job->Status(), u"Success Code: 1"_s);
        }
        QCOMPARE(job->Name(), u"Photos weekly"_s);
        QCOMPARE(job->LastRun(), lastRun);
        // Written while a second run is still going.
        _clock->Advance(std::chrono::seconds(1));
        // The new name marks the new save. The previous file already held the same LastRun, so
        // comparing that before the name appears would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(stored() && stored()->Name() == u"Photos weekly"_s, ProcessWait);
        QCOMPARE(stored()->LastRun(), lastRun);
        if (isRunNow) {
            QVERIFY(QFile::remove(Path(u"source/hold"_s)));
            // LastRun is the time a run ends, not when it starts. With the first run at T, this
            // one starts at T+1h, the clock moves one second while it is held, and the expected
            // value is T+1h+1s.
            QTRY_COMPARE_WITH_TIMEOUT(job->LastRun(), std::optional(_clock->Now()), ProcessWait);
        } else {
            QCOMPARE(stored()->Status(), u"Success Code: 1"_s);
        }
    }

    // An engine ended from outside had started: the run is a system error that says it ended
    // unexpectedly and why, never that it could not start.
    void engineEndedFromOutsideIsReportedAsEndedUnexpectedly() {
        ProgramSearch::PutFirstOnPath(QStringLiteral(QUILLMERE_BIN_DIR));
        const QString source = Path(u"source"_s);
        // Enough to copy for the engine to be found while it runs.
        const QByteArray large(64 << 20, 'x');
        for (int i = 0; i < 4; ++i) {
            QVERIFY(WriteFile(source + u"/large-%1.bin"_s.arg(i), large));
        }
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJob(*viewModel, u"Photos"_s, source, Path(u"destination"_s));
        JobConfig* job = viewModel->SelectedJob();

        viewModel->RunJobNowCommand()->Execute();
        const qint64 engine = TestProcesses::WaitForChild(QCoreApplication::applicationPid(),
                                                          "robocopy", std::chrono::seconds(60));
        // Must come before kill: a pid of 0 would signal this test's own process group, and -1
        // every process it may signal.
        QVERIFY(engine > 0);
        // SIGKILL cannot be caught, so the engine has no chance to exit with a code of its own. It
        // is signal 9, the number expected in the message below.
        QCOMPARE(::kill(static_cast<pid_t>(engine), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->IsSelectedJobRunning(), ProcessWait);
        QCOMPARE(job->Status(), AppStrings::StatusJobSystemError());
        QCOMPARE(viewModel->StatusMessage(),
                 u"'Photos': robocopy ended unexpectedly: Killed (signal 9)"_s);
        TaskProbe<> flushed(viewModel->FlushAsync());
        _clock->Advance(std::chrono::seconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(flushed.IsDone(), ProcessWait);
        const DataPaths paths(Path(u"Data"_s));
        const auto logs = LogsJsonCodec::Read(TestFiles::ReadAll(paths.LogsFile()), _clock->Now());
        QVERIFY(logs && !logs->isEmpty());
        const ErrorLogItem& last = logs->constLast();
        QCOMPARE(last.JobName, u"Photos"_s);
        QCOMPARE(last.LogType, ErrorLogItem::LogTypeError());
        QCOMPARE(last.Message, u"robocopy ended unexpectedly: Killed (signal 9)\r\n(Manual Run)"_s);
    }

    // A run by Id takes the job as it is listed: an unsaved edit in the editor stays there, out
    // of the run. An Id that no job has, and a job already running, are refused at once.
    void runListedJobLeavesTheEditorAlone() {
        ProgramSearch::PutFirstOnPath(QStringLiteral(QUILLMERE_BIN_DIR));
        const QString source = Path(u"source"_s);
        QVERIFY(WriteFile(source + u"/a.txt"_s, "alpha"));

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJob(*viewModel, u"Photos"_s, source, Path(u"destination"_s));
        // Commits the first destination to the listed job. The edit that follows then exists in
        // the working copy alone.
        viewModel->SaveJob();
        JobConfig* job = viewModel->SelectedJob();
        viewModel->EditingJob()->SetDestinationPath(Path(u"edited"_s));

        QCoro::Task<ExecutionOutcome> unknown =
            viewModel->RunListedJobAsync(u"no-such-id"_s, AppStrings::TriggerCommandLine());
        // A QCoro task runs at once up to its first suspension, so being ready without any event
        // loop turn shows that the refusal was immediate.
        QVERIFY(unknown.isReady());
        TaskProbe<ExecutionOutcome> run(
            viewModel->RunListedJobAsync(job->Id(), AppStrings::TriggerCommandLine()));
        QVERIFY(viewModel->IsSelectedJobRunning());
        QCoro::Task<ExecutionOutcome> again =
            viewModel->RunListedJobAsync(job->Id(), AppStrings::TriggerCommandLine());
        QVERIFY(again.isReady());
        // Readiness is checked before this move, which leaves the task empty. A refused run yields
        // a default-constructed outcome.
        TaskProbe<ExecutionOutcome> refused(std::move(again));
        QCOMPARE(refused.Value(), ExecutionOutcome{});

        QTRY_VERIFY_WITH_TIMEOUT(run.IsDone(), ProcessWait);
        QCOMPARE(run.Value(), (ExecutionOutcome{ExecutionOutcome::Kind::Completed, 1}));
        QCOMPARE(TestFiles::ReadAll(Path(u"destination/a.txt"_s)), QByteArray("alpha"));
        // The engine would have created this directory had the run picked up the unsaved edit.
        QVERIFY(!QFile::exists(Path(u"edited"_s)));
        QCOMPARE(job->DestinationPath(), Path(u"destination"_s));
        QCOMPARE(viewModel->EditingJob()->DestinationPath(), Path(u"edited"_s));
    }

    // The controller goes while one run is queued and another runs: nothing is left running
    // and nobody stays awake for them.
    void destroyedWhileOneRunsAndOneWaits() {
        QDir().mkpath(Path(u"bin"_s));
        // Writes the shell's own process id, which is the engine process the view model started,
        // and then stays alive long enough to be ended from outside. The file also tells whether a
        // given job's engine ever started.
        QVERIFY(WriteFile(Path(u"bin/robocopy"_s), "#!/bin/sh\necho $$ > \"$1/pid\"\nsleep 60\n"));
        QVERIFY(QFile::setPermissions(Path(u"bin/robocopy"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ProgramSearch::PutFirstOnPath(Path(u"bin"_s));
        // The count is shared by the whole process, so the test compares with its starting value
        // and does not assume zero.
        const int sleepCount = SleepPreventer::Shared().PreventCount();

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        for (const QString& name : {u"First"_s, u"Second"_s}) {
            // The script writes its pid file into the source directory, which must therefore
            // exist.
            QDir().mkpath(Path(name));
            AddJob(*viewModel, name, Path(name), Path(name + u"-copy"_s));
            viewModel->RunJobNowCommand()->Execute();
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(u"First/pid"_s)), ProcessWait);
        const qint64 pid = TestFiles::ReadAll(Path(u"First/pid"_s)).trimmed().toLongLong();
        // Jobs are listed in the order they were added, so index 1 is the second one, still
        // waiting behind the first.
        QCOMPARE(viewModel->Jobs()->At(1)->Status(), AppStrings::StatusJobQueued());

        // Destroys the view model in mid-run. Pointers obtained from it are invalid from here on,
        // so the checks below use only the saved pid, the shared count and the files.
        _viewModel.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(pid), ProcessWait);
        QTRY_COMPARE_WITH_TIMEOUT(SleepPreventer::Shared().PreventCount(), sleepCount, ProcessWait);
        // A queued run that started in spite of the destruction would need a moment to write its
        // file. Without the pause, the file's absence would say little.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(Path(u"Second/pid"_s)));
        QVERIFY(_server->Requests().isEmpty());
    }
};

// Supplies main() with the application object whose event loop the waits depend on. The class is
// declared in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(ManualRunTest)
#include "ManualRunTest.moc"
