/*
 * Tests the main window's view model through its public calls: editing and validating jobs,
 * storing them, settings, notifications, log export and auto-start. init gives each test a fake
 * clock and a fixture with its own folder, and MakeViewModel starts a view model there and waits
 * for its load. Tests then act and compare properties, change signals and the stored files.
 * Delayed saves wait on the fake clock, so a test advances it or flushes before reading a file,
 * and polls for work done elsewhere. Anything a start should find, such as files or a replaced
 * schtasks, must be in place before MakeViewModel. cleanup closes the fixture before the things it
 * uses go away.
 */
#include "ui/viewmodel/MainWindowViewModel.h"

#include "core/async/WorkerPool.h"
#include "core/copy/RobocopyRunner.h"
#include "core/log/LogBook.h"
#include "core/model/JobListModel.h"
#include "core/model/LogListModel.h"
#include "core/notify/NtfyServer.h"
#include "core/notify/PortableEncryption.h"
#include "core/power/SleepPreventer.h"
#include "core/store/DataPaths.h"
#include "core/store/JobStore.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "platform/FolderPathStyle.h"
#include "support/ControllerFixture.h"
#include "support/FakeClock.h"
#include "support/PropertyNames.h"
#include "support/RecordingHttpServer.h"
#include "support/TestFiles.h"
#include "ui/viewmodel/AsyncCommand.h"
#include "ui/viewmodel/Command.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The auto-start changes run schtasks: generous for loaded and sanitizer runs, and it costs
// nothing when they end sooner.
constexpr int ProcessWait = 60000;

using TestFiles::ReadAll;
using TestFiles::WriteAll;
// Gives one name per caught signal in the order sent, so a comparison checks order and repeats as
// well as which properties changed. It serves both PropertyChanging and PropertyChanged.
QStringList ChangedNames(const QSignalSpy& spy) {
    return PropertyNames::Caught<MainWindowViewModel>(spy);
}

// The job names stored in jobs.json, in file order; empty when the file is missing.
QStringList StoredJobNames(const QString& path) {
    const QByteArray bytes = ReadAll(path);
    QStringList names;
    if (bytes.isEmpty()) {
        return names;
    }
    // A text that does not parse also gives an empty list, so a polling comparison just tries
    // again.
    if (auto jobs = JobsJsonCodec::Read(bytes)) {
        for (const auto& job : *jobs) {
            names.append(job->Name());
        }
    }
    return names;
}

// Only the time and the message differ between entries, so tests tell them apart by the message.
ErrorLogItem LogEntry(const QDateTime& timestamp, const QString& message) {
    ErrorLogItem entry(timestamp);
    entry.JobName = u"Nightly"_s;
    entry.FilePath = u"-"_s;
    entry.Message = message;
    entry.LogType = ErrorLogItem::LogTypeInfo();
    return entry;
}

// Answers the export's file question with a fixed path and remembers what it was asked.
struct RecordingPrompt {
    // Left empty, it stands for a dialog that was cancelled.
    QString answer;
    // Shared with the function that Prompt returns, so requests made through the view model's
    // prompt can be read here afterwards.
    std::shared_ptr<QList<SaveFileRequest>> requests = std::make_shared<QList<SaveFileRequest>>();

    // The returned function holds its own copy of the answer and a share of the list, so it does
    // not depend on this struct. The task starts at once and never suspends, so its captures are
    // read before the call returns.
    SaveFilePrompt Prompt() const {
        return [answer = answer,
                requests = requests](SaveFileRequest request) -> QCoro::Task<QString> {
            requests->append(std::move(request));
            co_return answer;
        };
    }
};

// A dialog that stays open until it is answered. Its signal is public on purpose: awaiting a
// private Qt signal through QCoro binds a reference to a null pointer.
class OpenDialog : public QObject {
    Q_OBJECT

public:
    // Resumes the coroutine that awaits the signal, as closing a real dialog would.
    void Answer() { Q_EMIT Answered(); }

Q_SIGNALS:
    void Answered();
};
} // namespace

// Holds the state of one test at a time: the clock, the fixture that owns the view model, and the
// two model testers. Test functions get a plain pointer to the view model, which is valid until
// the fixture is closed or discarded, so they must not delete it or keep it longer.
class MainWindowViewModelTest : public QObject {
    Q_OBJECT

private:
    // A view model over the test's data folder whose loading has finished, its lists checked
    // from the start; null when it did not finish in time. It lives until the test's saves have
    // been written.
    MainWindowViewModel* MakeViewModel() {
        // The testers are attached through this callback so that the rows inserted by the load are
        // checked too. A second start within one test replaces the testers of the first.
        return _app->Start([this](MainWindowViewModel& viewModel) {
            _jobsTester = std::make_unique<QAbstractItemModelTester>(
                viewModel.Jobs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            _logsTester = std::make_unique<QAbstractItemModelTester>(
                viewModel.ErrorLogs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        });
    }

    QString DataDirectory() const { return _app->Paths().DataDirectory(); }
    QString AutostartEntry() const {
        return _app->Path(u"config/autostart/QuillmereAutoStart.desktop"_s);
    }

    // Runs the schtasks stand-in as the user would, in the test's config folder.
    static int Schtasks(const QStringList& arguments) {
        // Blocks until the program has ended and returns its exit code. A program that cannot be
        // started gives a negative number, so comparing with 0 covers that case too.
        return QProcess::execute(QStringLiteral(QUILLMERE_BIN_DIR "/schtasks"), arguments);
    }
    DataPaths Paths() const { return _app->Paths(); }

    // A schtasks that runs `script` with /bin/sh, for the next start; `$real` is the stand-in.
    void UseSchtasksScript(QByteArray script) {
        // The script lives in a folder of its own inside the test's folder, under the name
        // schtasks, and goes away with the test.
        const QString folder = _app->Path(u"wrapper"_s);
        QVERIFY(QDir().mkpath(folder));
        // The path is put in single quotes, so a blank in it does not split it into two words for
        // the shell.
        script.replace("$real", "'" QUILLMERE_BIN_DIR "/schtasks'");
        QVERIFY(TestFiles::WriteAll(folder + u"/schtasks"_s, "#!/bin/sh\n" + script));
        // A newly written file is not executable, and without the owner's execute right the script
        // could not be started as a program.
        QVERIFY(QFile::setPermissions(folder + u"/schtasks"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        _app->UseSchtasks(folder + u"/schtasks"_s);
    }

    // A scheduler that stores every created task with another program than the one asked for.
    void UseSchtasksThatRegistersAnotherProgram() {
        UseSchtasksScript("tr=\n"
                          "for a do\n"
                          "  shift\n"
                          "  [ \"$tr\" ] && a='\"/elsewhere/quillmere\" --hidden'\n"
                          "  tr=; [ \"$a\" = /tr ] && tr=yes\n"
                          "  set -- \"$@\" \"$a\"\n"
                          "done\n"
                          "exec $real \"$@\"\n");
    }

    // Adds jobs named after `names` and leaves the last one selected.
    static void AddJobs(MainWindowViewModel& viewModel, const QStringList& names) {
        // AddJob selects the new job, so EditingJob is its working copy and SaveJob carries the
        // name into the list. SaveJob is called directly because the command refuses a job that
        // has no folders yet, as these have none.
        for (const QString& name : names) {
            viewModel.AddJob();
            viewModel.EditingJob()->SetName(name);
            viewModel.SaveJob();
        }
    }

    // Declared before the fixture, which refers to it, so it is also destroyed later.
    std::unique_ptr<FakeClock> _clock;
    // Every start checks the logon task: with the real stand-in, in a config folder of its own.
    std::optional<ControllerFixture> _app;
    // Both testers watch lists owned by the view model, so they are dropped before the fixture.
    std::unique_ptr<QAbstractItemModelTester> _jobsTester;
    std::unique_ptr<QAbstractItemModelTester> _logsTester;

private Q_SLOTS:
    // The expected texts are English. This runs once for the whole class, so a test that changes
    // the culture must set English again itself.
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    // Runs before each test function and each data row, so no row sees the files, clock or tasks
    // of another.
    void init() {
        // The stand-in is built for Linux only; on Windows schtasks is the system's, whose tasks
        // a test must not change.
        static const QStringList changingTheTask{
            u"autoStartWithoutATaskStaysOffAndCreatesNothing"_s,
            u"tickingRegistersAndUntickingUnregisters"_s,
            u"quickChangesRunInTheOrderMade"_s,
            u"aTaskForAnotherCopyIsRenewedAtStart"_s,
            u"aTaskForThisCopyIsLeftAlone"_s,
            u"aFailedChangeIsReportedAndTheSwitchShowsTheTask"_s,
            u"aTaskThatDoesNotStartThisProgramIsReportedAndRemoved"_s,
            u"aTaskThatStaysIsReportedAndShownTicked"_s,
            u"aRenewalThatDoesNotStartThisProgramShowsUntickedAtStart"_s};
        if (!QFileInfo::exists(QStringLiteral(QUILLMERE_BIN_DIR "/schtasks")) &&
            changingTheTask.contains(QLatin1StringView(QTest::currentTestFunction()))) {
            QSKIP("needs the schtasks stand-in, which is built for Linux only");
        }
        _clock = std::make_unique<FakeClock>();
        // The callback lets the fixture move the fake time itself, which it needs while it waits
        // for delayed work.
        _app.emplace(*_clock, [this](std::chrono::milliseconds by) { _clock->Advance(by); });
        QVERIFY(_app->IsValid());
    }

    void cleanup() {
        // No write may still run when its folder and clock go away.
        if (_app) {
            // The fixture does not exist when init skipped the test before building it, hence the
            // check.
            _app->Close();
        }
        // The order matters: first the testers, which watch the view model's lists, then the
        // fixture, then the clock that the fixture refers to.
        _jobsTester.reset();
        _logsTester.reset();
        _app.reset();
        _clock.reset();
    }

    // The state of a first start in an empty folder. Without a selected job there is no working
    // copy, and without a working copy nothing counts as valid, so the save command is off.
    void startsWithNothingSelected() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);
        QVERIFY(!viewModel->SelectedJob());
        QVERIFY(!viewModel->EditingJob());
        QVERIFY(!viewModel->IsJobValid());
        QVERIFY(!viewModel->SaveJobCommand()->CanExecute());
        QCOMPARE(viewModel->Jobs()->Count(), 0);
        QCOMPARE(viewModel->Settings()->MaxLogCount(), 5000);
        QCOMPARE(viewModel->WindowTitle(), u"Quillmere v1.0.0.0"_s);
    }

    // A job is valid when its name and both folders are more than blanks, the destination is not
    // the root of C: or of the file system, and the two folders differ. Each invalid row breaks
    // one of these rules and keeps the others, so a failure points at the rule concerned.
    void validation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("valid");

        QTest::newRow("complete") << u"Nightly"_s << u"E:\\Photos"_s << u"F:\\Backup"_s << true;
        QTest::newRow("name of spaces") << u"   "_s << u"E:\\Photos"_s << u"F:\\Backup"_s << false;
        QTest::newRow("empty name") << u""_s << u"E:\\Photos"_s << u"F:\\Backup"_s << false;
        QTest::newRow("empty source") << u"Job"_s << u""_s << u"F:\\Backup"_s << false;
        QTest::newRow("blank destination") << u"Job"_s << u"E:\\Photos"_s << u" \t"_s << false;
        QTest::newRow("C root") << u"Job"_s << u"E:\\Photos"_s << u"C:\\"_s << false;
        QTest::newRow("C root bare") << u"Job"_s << u"E:\\Photos"_s << u"C:"_s << false;
        // Without its blanks and trailing separator, "  c:/  " is the C root again, in lower case.
        QTest::newRow("c root, slash, blanks")
            << u"Job"_s << u"E:\\Photos"_s << u"  c:/  "_s << false;
        QTest::newRow("C root, mixed trailing separators")
            << u"Job"_s << u"E:\\Photos"_s << u"c:\\\\//"_s << false;
        QTest::newRow("folder below C root")
            << u"Job"_s << u"E:\\Photos"_s << u"C:\\Data"_s << true;
        QTest::newRow("D root") << u"Job"_s << u"E:\\Photos"_s << u"D:\\"_s << true;
        // The root rule guards only the destination; reading from the whole of C: is allowed.
        QTest::newRow("C root as source") << u"Job"_s << u"C:\\"_s << u"D:\\Backup"_s << true;
        QTest::newRow("file system root") << u"Job"_s << u"/home/me"_s << u"/"_s << false;
        QTest::newRow("file system root, repeated")
            << u"Job"_s << u"/home/me"_s << u" // "_s << false;
        // The counterpart to the root rows: the rule stops at the root itself and does not reach
        // the folders below it.
        QTest::newRow("folder below file system root")
            << u"Job"_s << u"/home/me"_s << u"/srv/backup"_s << true;
        // The two separators are not treated as equal when the folders are compared, so these
        // count as two folders under either path style.
        QTest::newRow("slash and backslash differ")
            << u"Job"_s << u"E:\\Photos"_s << u"E:/Photos"_s << true;
        QTest::newRow("same folder, trailing slash")
            << u"Job"_s << u"/data/photos/"_s << u"/data/photos"_s << false;
        // The comparison of names follows the system the test runs on, so only one of the two sets
        // of rows is added.
        if (SystemFolderPathStyle == FolderPathStyle::Posix) {
            // Linux names: every character but "/" is the name's own, letter case included.
            QTest::newRow("letter case names another folder")
                << u"Job"_s << u"/data/Photos"_s << u"/data/photos"_s << true;
            QTest::newRow("quote at the end of a name")
                << u"Job"_s << u"/data/Music \"Live\""_s << u"/data/Music \"Live"_s << true;
            QTest::newRow("backslash at the end of a name")
                << u"Job"_s << u"/data/a\\"_s << u"/data/a"_s << true;
            QTest::newRow("blank at the end of a name")
                << u"Job"_s << u"/data/a "_s << u"/data/a"_s << true;
            // Quotes, a backslash and blanks belong to the name here, and the two paths differ
            // only by the trailing slash, which does not count.
            QTest::newRow("same odd name, trailing slash")
                << u"Job"_s << u"/data/\"x\\\" -y "_s << u"/data/\"x\\\" -y /"_s << false;
        } else {
            // Windows names: letter case, surrounding quotes and blanks name the same folder.
            QTest::newRow("letter case names the same folder")
                << u"Job"_s << u"E:\\Photos"_s << u"e:\\photos\\"_s << false;
            QTest::newRow("quoted folder is the same folder")
                << u"Job"_s << u"\"E:\\Photos\""_s << u"E:\\Photos"_s << false;
            QTest::newRow("blank at the end is no part of the name")
                << u"Job"_s << u"E:\\Photos "_s << u"E:\\Photos"_s << false;
        }
    }

    // Fills the working copy of a new job and never saves it, because validity is judged on the
    // working copy and not on the listed job.
    void validation() {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(bool, valid);

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->AddJob();
        JobConfig* editing = viewModel->EditingJob();
        editing->SetName(name);
        editing->SetSourcePath(source);
        editing->SetDestinationPath(destination);

        QCOMPARE(viewModel->IsJobValid(), valid);
        // The command must agree with the property, or the user could save a job shown as invalid.
        QCOMPARE(viewModel->SaveJobCommand()->CanExecute(), valid);
        // Cancelling stays possible for an invalid job too, so the user can get out of a bad edit.
        QVERIFY(viewModel->CancelEditJobCommand()->CanExecute());
    }

    // The first three fields take part in validation and must report it again. The other two stand
    // for fields that do not, and must stay silent.
    void editedFieldsReEvaluateValidation_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("notifies");
        QTest::newRow("Name") << u"Name"_s << true;
        QTest::newRow("SourcePath") << u"SourcePath"_s << true;
        QTest::newRow("DestinationPath") << u"DestinationPath"_s << true;
        QTest::newRow("ExtraOptions") << u"ExtraOptions"_s << false;
        QTest::newRow("IsEnabled") << u"IsEnabled"_s << false;
    }

    void editedFieldsReEvaluateValidation() {
        QFETCH(QString, field);
        QFETCH(bool, notifies);

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->AddJob();
        JobConfig* editing = viewModel->EditingJob();
        Command* save = viewModel->SaveJobCommand();
        // Both spies are created after AddJob, so the signals of adding and selecting the job are
        // not counted.
        QSignalSpy canSave(save, &Command::CanExecuteChanged);
        QSignalSpy changed(viewModel, &MainWindowViewModel::PropertyChanged);

        if (field == u"Name") {
            editing->SetName(u"Renamed"_s);
        } else if (field == u"SourcePath") {
            editing->SetSourcePath(u"/data"_s);
        } else if (field == u"DestinationPath") {
            editing->SetDestinationPath(u"/backup"_s);
        } else if (field == u"ExtraOptions") {
            editing->SetExtraOptions(u"/MIR"_s);
        } else {
            // A new job starts disabled, so this is a real change and the silence expected below
            // is not just that of an equal value.
            editing->SetIsEnabled(true);
        }

        // The signal reports a new evaluation, not a new result. With only one field filled in,
        // the new job still lacks a folder and stays invalid, yet one signal is expected.
        QCOMPARE(canSave.count(), notifies ? 1 : 0);
        QCOMPARE(ChangedNames(changed), notifies ? QStringList{u"IsJobValid"_s} : QStringList{});
    }

    // Selecting a job makes a fresh working copy of it. The test fixes the order of the signals,
    // the identity of the copy and what becomes of unsaved edits.
    void selectionReplacesTheWorkingCopy() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJobs(*viewModel, {u"First"_s, u"Second"_s});
        JobConfig* first = viewModel->Jobs()->At(0);
        JobConfig* second = viewModel->Jobs()->At(1);
        QCOMPARE(viewModel->SelectedJob(), second);

        QSignalSpy changing(viewModel, &MainWindowViewModel::PropertyChanging);
        QSignalSpy changed(viewModel, &MainWindowViewModel::PropertyChanged);
        QSignalSpy canSave(viewModel->SaveJobCommand(), &Command::CanExecuteChanged);
        // Records the working copy as a listener sees it when SelectedJob is reported. It must
        // already belong to the new selection, or a view reading it then would show the old job.
        JobConfig* editingAtSelectionChanged = nullptr;
        connect(viewModel, &MainWindowViewModel::PropertyChanged, this,
                [&](MainWindowViewModel::Property property) {
                    if (property == MainWindowViewModel::Property::SelectedJob) {
                        editingAtSelectionChanged = viewModel->EditingJob();
                    }
                });
        // Becomes null when the object is deleted, which is how the release of the old copy is
        // seen below.
        QPointer<JobConfig> previousCopy = viewModel->EditingJob();

        viewModel->SetSelectedJob(first);
        // The two changes are nested: SelectedJob is announced first and reported after the
        // working copy and its validity, so a listener to SelectedJob finds both up to date.
        QCOMPARE(ChangedNames(changing), (QStringList{u"SelectedJob"_s, u"EditingJob"_s}));
        QCOMPARE(ChangedNames(changed), (QStringList{u"EditingJob"_s, u"IsJobValid"_s,
                                                     u"SelectedJob"_s, u"IsSelectedJobRunning"_s}));
        QCOMPARE(canSave.count(), 1);
        // The working copy is an object of its own with the same id, which is what keeps edits
        // away from the list.
        QVERIFY(viewModel->EditingJob() != first);
        QCOMPARE(editingAtSelectionChanged, viewModel->EditingJob());
        QCOMPARE(viewModel->EditingJob()->Id(), first->Id());
        QCOMPARE(viewModel->EditingJob()->Name(), u"First"_s);

        // The dropped copy is released once control returns to the event loop.
        QTRY_VERIFY(previousCopy.isNull());

        // Picking the same job again is no change; picking another and back gives a new copy.
        JobConfig* copy = viewModel->EditingJob();
        changed.clear();
        viewModel->SetSelectedJob(first);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(viewModel->EditingJob(), copy);
        // The edit is not saved, so switching away drops it, and the next copy is taken from the
        // listed job again.
        viewModel->EditingJob()->SetName(u"unsaved"_s);
        viewModel->SetSelectedJob(second);
        viewModel->SetSelectedJob(first);
        QCOMPARE(viewModel->EditingJob()->Name(), u"First"_s);
        QCOMPARE(first->Name(), u"First"_s);
    }

    // The new name is the list length plus one: with three jobs present the next is "Job 4".
    // Numbers can therefore repeat, and only the id tells two such jobs apart.
    void addJobNumbersFromTheListLength() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        for (int i = 0; i < 3; ++i) {
            viewModel->AddJob();
        }
        QSignalSpy status(viewModel, &MainWindowViewModel::PropertyChanged);
        viewModel->AddJob();
        JobConfig* fourth = viewModel->Jobs()->At(3);
        QCOMPARE(fourth->Name(), u"Job 4"_s);
        QCOMPARE(viewModel->SelectedJob(), fourth);
        QCOMPARE(viewModel->EditingJob()->Id(), fourth->Id());
        QVERIFY(!fourth->IsEnabled());
        // Adding a job leaves the status text alone, unlike duplicating one.
        QVERIFY(!ChangedNames(status).contains(u"StatusMessage"_s));

        // Deleting the second of four leaves three, so the next job is "Job 4" again, beside the
        // one already there.
        viewModel->SetSelectedJob(viewModel->Jobs()->At(1));
        viewModel->DeleteJob();
        viewModel->AddJob();
        QCOMPARE(viewModel->Jobs()->Count(), 4);
        QCOMPARE(viewModel->Jobs()->At(2)->Name(), u"Job 4"_s);
        QCOMPARE(viewModel->Jobs()->At(3)->Name(), u"Job 4"_s);
        QVERIFY(viewModel->Jobs()->At(2)->Id() != viewModel->Jobs()->At(3)->Id());
    }

    // The copy takes the settings of the listed job but not its history: it gets a new id, is
    // disabled, has the status "Ready" and no last run.
    void duplicateCopiesTheListedJobUnderANewIdentity() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJobs(*viewModel, {u"Nightly"_s});
        JobConfig* nightly = viewModel->Jobs()->At(0);
        // These values go straight into the listed job, past the working copy that AddJobs left
        // behind.
        nightly->SetSourcePath(u"E:\\Photos"_s);
        nightly->SetDestinationPath(u"F:\\Backup"_s);
        nightly->SetBackupModeIndex(0);
        nightly->SetScheduleTypeIndex(2);
        nightly->SetIsEnabled(true);
        nightly->SetStatus(u"Completed"_s);
        nightly->SetLastRun(QDateTime(QDate(2025, 1, 31), QTime(2, 0, 5)));
        // Selecting the job that is already selected changes nothing, so it is deselected first.
        // Only then does the working copy pick up the values set above.
        viewModel->SetSelectedJob(nullptr);
        viewModel->SetSelectedJob(nightly);
        // An edit that was not saved. The copy must show F:\Backup, which proves that it comes
        // from the list and not from the working copy.
        viewModel->EditingJob()->SetDestinationPath(u"G:\\unsaved"_s);

        viewModel->DuplicateJob();
        QCOMPARE(viewModel->Jobs()->Count(), 2);
        JobConfig* copy = viewModel->Jobs()->At(1);
        QCOMPARE(copy->Name(), u"Nightly - Copy"_s);
        QVERIFY(copy->Id() != nightly->Id());
        // A UUID without braces: 32 hexadecimal digits and 4 hyphens.
        QCOMPARE(copy->Id().size(), 36);
        // Starting disabled keeps the copy from running on the schedule it took over from the
        // original.
        QVERIFY(!copy->IsEnabled());
        QCOMPARE(copy->Status(), u"Ready"_s);
        QVERIFY(!copy->LastRun().has_value());
        QCOMPARE(copy->SourcePath(), u"E:\\Photos"_s);
        QCOMPARE(copy->DestinationPath(), u"F:\\Backup"_s);
        QCOMPARE(copy->ExtraOptions(), nightly->ExtraOptions());
        QCOMPARE(copy->CronExpression(), nightly->CronExpression());
        QCOMPARE(copy->ScheduleTypeIndex(), 2);
        QCOMPARE(viewModel->SelectedJob(), copy);
        QCOMPARE(viewModel->EditingJob()->Id(), copy->Id());
        QCOMPARE(viewModel->StatusMessage(), u"Duplicated job: Nightly - Copy"_s);
        QVERIFY(nightly->IsEnabled());

        // The copy is selected by now, so this duplicates the copy, and the suffix is added a
        // second time.
        viewModel->DuplicateJob();
        QCOMPARE(viewModel->Jobs()->At(2)->Name(), u"Nightly - Copy - Copy"_s);

        // With nothing selected there is nothing to duplicate, and the list keeps its three jobs.
        viewModel->SetSelectedJob(nullptr);
        viewModel->DuplicateJob();
        QCOMPARE(viewModel->Jobs()->Count(), 3);
    }

    // After a delete the selection goes to the top of the list, not to the neighbour: with B
    // removed from A, B, C it is A, although C moved into B's place.
    void deleteSelectsTheFirstRemainingJob() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJobs(*viewModel, {u"A"_s, u"B"_s, u"C"_s});
        JobConfig* first = viewModel->Jobs()->At(0);
        viewModel->SetSelectedJob(viewModel->Jobs()->At(1));

        viewModel->DeleteJob();
        QCOMPARE(viewModel->Jobs()->Count(), 2);
        QCOMPARE(viewModel->Jobs()->At(1)->Name(), u"C"_s);
        QCOMPARE(viewModel->SelectedJob(), first);
        QCOMPARE(viewModel->EditingJob()->Name(), u"A"_s);

        // Removes A and then C. The second call works without a new selection because the first
        // one selected C.
        viewModel->DeleteJob();
        viewModel->DeleteJob();
        QCOMPARE(viewModel->Jobs()->Count(), 0);
        // With the list empty, the selection and the working copy go too, so nothing points at a
        // deleted job.
        QVERIFY(!viewModel->SelectedJob());
        QVERIFY(!viewModel->EditingJob());
        QVERIFY(!viewModel->IsJobValid());

        // Deleting with no selection does nothing.
        viewModel->DeleteJob();
        QCOMPARE(viewModel->Jobs()->Count(), 0);
    }

    // Edits stay in the working copy until the save, which copies them into the listed job.
    void saveJobCommitsTheWorkingCopy() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJobs(*viewModel, {u"Nightly"_s});
        JobConfig* listed = viewModel->SelectedJob();
        JobConfig* editing = viewModel->EditingJob();
        editing->SetSourcePath(u"/data"_s);
        editing->SetDestinationPath(u"/backup"_s);
        editing->SetBackupModeIndex(3);
        editing->SetExtraOptions(u"/MIR /R:1"_s);
        // Checked before the save: the listed job must not have seen the edit yet.
        QCOMPARE(listed->SourcePath(), QString());

        // The command accepts the job now, since it has a name and two different folders.
        viewModel->SaveJobCommand()->Execute();
        QCOMPARE(listed->SourcePath(), u"/data"_s);
        QCOMPARE(listed->DestinationPath(), u"/backup"_s);
        QCOMPARE(listed->ExtraOptions(), u"/MIR /R:1"_s);
        // Saving keeps the same working copy, so an editor bound to it can go on without being
        // bound again.
        QCOMPARE(viewModel->EditingJob(), editing);
        QCOMPARE(viewModel->StatusMessage(), u"Settings saved for 'Nightly'"_s);

        // An invalid working copy cannot be saved through the command.
        editing->SetName(u"   "_s);
        viewModel->SaveJobCommand()->Execute();
        QCOMPARE(listed->Name(), u"Nightly"_s);
    }

    void cancelEditRestoresTheListedValues() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        // Without a working copy there is nothing to discard, so the status text stays as it was.
        viewModel->CancelEditJob();
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);

        AddJobs(*viewModel, {u"Nightly"_s});
        JobConfig* listed = viewModel->SelectedJob();
        JobConfig* before = viewModel->EditingJob();
        before->SetName(u"Changed"_s);
        before->SetExtraOptions(u"/MIR"_s);
        before->SetUseCompression(true);

        // Cancelling does not reset the old copy but replaces it with a new one, so a pointer
        // taken before the call must not be used afterwards.
        viewModel->CancelEditJobCommand()->Execute();
        JobConfig* restored = viewModel->EditingJob();
        QVERIFY(restored != before);
        QCOMPARE(restored->Name(), u"Nightly"_s);
        // Compared with the listed job and not with a fixed text, so the test does not depend on
        // the default options.
        QCOMPARE(restored->ExtraOptions(), listed->ExtraOptions());
        QVERIFY(!restored->UseCompression());
        QCOMPARE(viewModel->StatusMessage(), u"Changes discarded."_s);
    }

    // A view may keep the pointer to a command, so asking twice must give the same object.
    void commandsAreCreatedOnceAndKept() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QCOMPARE(viewModel->AddJobCommand(), viewModel->AddJobCommand());
        QCOMPARE(viewModel->SaveJobCommand(), viewModel->SaveJobCommand());
        QCOMPARE(viewModel->CopyCommandToClipboardCommand(),
                 viewModel->CopyCommandToClipboardCommand());

        // The count shows that the commands reach the list: one job added, its copy makes two, and
        // the delete leaves one.
        viewModel->AddJobCommand()->Execute();
        viewModel->DuplicateJobCommand()->Execute();
        QCOMPARE(viewModel->Jobs()->Count(), 2);
        viewModel->DeleteJobCommand()->Execute();
        QCOMPARE(viewModel->Jobs()->Count(), 1);
    }

    // The clipboard gets the command for the job as it stands in the editor, so the user can look
    // at it before saving.
    void copyCommandTakesUnsavedEdits() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QGuiApplication::clipboard()->setText(u"untouched"_s);
        // waitFor runs an event loop until the task has ended. With no job selected the task must
        // leave both the clipboard and the status text alone.
        QCoro::waitFor(viewModel->CopyCommandToClipboardAsync());
        QCOMPARE(QGuiApplication::clipboard()->text(), u"untouched"_s);
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);

        AddJobs(*viewModel, {u"Nightly"_s});
        JobConfig* editing = viewModel->EditingJob();
        editing->SetSourcePath(u"/data/photos"_s);
        editing->SetDestinationPath(u"/backup/photos"_s);
        editing->SetThreadModeIndex(3);

        QCoro::waitFor(viewModel->CopyCommandToClipboardCommand()->ExecuteAsync());
        // Single-threaded: no /MT switch; the listed job still has no folders at all.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 u"robocopy \"/data/photos\" \"/backup/photos\" /E /XO /COPY:DAT /DCOPY:DAT "
                 u"/R:0 /W:0 /XJF /XJD /XD \"System Volume Information\" \"$RECYCLE.BIN\" "
                 u"/NP /NJH /NJS /TEE"_s);
        // The listed job is still without folders, so the paths in the command can only have come
        // from the working copy.
        QVERIFY(viewModel->SelectedJob()->SourcePath().isEmpty());
        QCOMPARE(viewModel->StatusMessage(), u"Copied Robocopy command to clipboard."_s);
    }

    // Loads jobs, settings and logs written in advance and checks that they arrive complete, and
    // that reading them does not cause them to be written again.
    void initializeLoadsAPreparedDataFolder() {
        QVERIFY(QDir().mkpath(DataDirectory()));
        // Members out of their usual order, one unknown member, a Japanese name in escapes.
        QVERIFY(
            WriteAll(Paths().JobsFile(),
                     R"([{"Id":"0b5c2f0e-7a51-4c3e-9a57-1f6a3b8b2d10","Name":"Nightly",)"
                     R"("SourcePath":"/data","DestinationPath":"/backup","Extra":1,)"
                     R"("Status":"Completed","IsEnabled":true},)"
                     R"({"Name":"\u5199\u771F","Id":"5e1b4a8c-2f7d-4f3a-8b6e-0c9d7e6f5a41"}])"));
        // The two secrets are stored encrypted, and the view model must hand them out in plain
        // text below.
        AppSettings stored;
        stored.SetUseSlack(true);
        stored.SetEncryptedSlackWebhookUrl(
            PortableEncryption::Encrypt(u"https://hooks.example/services/T0/B0/secret"_s));
        stored.SetEncryptedNtfyTopic(PortableEncryption::Encrypt(u"my-private-topic"_s));
        stored.SetMaxLogCount(2);
        QVERIFY(WriteAll(Paths().SettingsFile(), SettingsJsonCodec::Write(stored)));
        const QDateTime start = _clock->Now();
        // Written oldest first. With the cap of 2 set above, "oldest" has to be dropped during the
        // load.
        QVERIFY(WriteAll(Paths().LogsFile(),
                         LogsJsonCodec::Write({LogEntry(start.addSecs(-30), u"oldest"_s),
                                               LogEntry(start.addSecs(-20), u"middle"_s),
                                               LogEntry(start.addSecs(-10), u"newest"_s)})));
        // Kept to compare the files byte by byte at the end.
        const QByteArray jobsBefore = ReadAll(Paths().JobsFile());
        const QByteArray settingsBefore = ReadAll(Paths().SettingsFile());

        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QCOMPARE(viewModel->Jobs()->Count(), 2);
        JobConfig* nightly = viewModel->Jobs()->At(0);
        QCOMPARE(nightly->Name(), u"Nightly"_s);
        QCOMPARE(nightly->Id(), u"0b5c2f0e-7a51-4c3e-9a57-1f6a3b8b2d10"_s);
        QCOMPARE(nightly->Status(), u"Completed"_s);
        QVERIFY(nightly->IsEnabled());
        // The files are read on another thread, so the jobs must belong to the view model's thread
        // before the user interface works with them.
        QCOMPARE(nightly->thread(), viewModel->thread());
        QCOMPARE(viewModel->Jobs()->At(1)->Name(), u"写真"_s);
        // The load fills the list but selects nothing.
        QVERIFY(!viewModel->SelectedJob());
        QVERIFY(viewModel->Settings()->UseSlack());
        QCOMPARE(viewModel->Settings()->MaxLogCount(), 2);
        QCOMPARE(viewModel->RawSlackWebhookUrl(), u"https://hooks.example/services/T0/B0/secret"_s);
        QCOMPARE(viewModel->RawNtfyTopic(), u"my-private-topic"_s);

        // The log keeps the newest entries up to the cap, shown newest first.
        QAbstractItemModel* logs = viewModel->ErrorLogs();
        QCOMPARE(logs->rowCount(), 2);
        const int message = static_cast<int>(LogListModel::Column::Message);
        QCOMPARE(logs->index(0, message).data().toString(), u"newest"_s);
        QCOMPARE(logs->index(1, message).data().toString(), u"middle"_s);

        // A normal start writes nothing.
        _clock->Advance(1s);
        // There is no event to wait for when nothing should happen, so a short real wait gives an
        // unwanted write the time to show up.
        QTest::qWait(50);
        QCOMPARE(ReadAll(Paths().JobsFile()), jobsBefore);
        QCOMPARE(ReadAll(Paths().SettingsFile()), settingsBefore);
    }

    void destroyingDuringTheLoadIsSafe() {
        // The app may be torn down before its first load has finished. The real clock, because
        // the abandoned loads finish after the view models are gone.
        for (int round = 0; round < 20; ++round) {
            // Constructed directly rather than through the fixture, which would wait until the
            // load has finished.
            auto viewModel = std::make_unique<MainWindowViewModel>(Paths(), Clock::System(),
                                                                   _app->ProgramsInUse());
            // Lets the load get under way, so that the view model is destroyed in the middle of
            // it. Repeating this 20 times varies how far it has come.
            QCoreApplication::processEvents();
            viewModel.reset();
            QTest::qWait(5);
        }
        // Waits for the abandoned work on the pool. The wait after it lets the event loop deliver
        // results whose receiver is gone.
        WorkerPool::Shared().WaitForDone();
        QTest::qWait(20);
        // The data folder exists only if a load really ran, so the rounds above did not end before
        // any work was done.
        QVERIFY(QFile::exists(DataDirectory()));
    }

    // With no stored settings the start makes up a topic of its own, keeps it in memory at once
    // and writes it, encrypted, after the save delay.
    void firstStartGeneratesATopicAndWritesBothFiles() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        const QString topic = viewModel->RawNtfyTopic();
        // "Quillmere_" is 10 characters and the UUID after it 36, so 46 in all.
        QVERIFY2(topic.startsWith(u"Quillmere_"_s) && topic.size() == 10 + 36, qPrintable(topic));
        QCOMPARE(PortableEncryption::Decrypt(viewModel->Settings()->EncryptedNtfyTopic()), topic);
        // The fake clock has not moved past the delay yet, so nothing is on disk.
        QVERIFY(!QFile::exists(Paths().SettingsFile()));

        _clock->Advance(JobStore::SaveDelay);
        QTRY_VERIFY(QFile::exists(Paths().SettingsFile()));
        QTRY_COMPARE(ReadAll(Paths().JobsFile()), QByteArray("[]"));
        const QByteArray settings = ReadAll(Paths().SettingsFile());
        // The topic must not stand in the file in plain text; only the encrypted form may.
        QVERIFY(!settings.contains(topic.toUtf8()));
        QCOMPARE(
            PortableEncryption::Decrypt(SettingsJsonCodec::Read(settings)->EncryptedNtfyTopic()),
            topic);
    }

    // A failed load is logged but must not keep the window from starting or from being used.
    void initializeEndsQuietlyWithoutADataFolder() {
        // A file where the data folder should be: the folder cannot be created.
        QVERIFY(WriteAll(DataDirectory(), "not a folder"));
        // Besides hiding the warning, this makes the test fail if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Loading the stored data failed"_s));
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QCOMPARE(viewModel->Jobs()->Count(), 0);
        // No topic is made up after a failed load, unlike on a first start in an empty folder.
        QCOMPARE(viewModel->RawNtfyTopic(), QString());
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);
        // The list still takes jobs after the failed load.
        viewModel->AddJob();
        QCOMPARE(viewModel->Jobs()->Count(), 1);
    }

    void editsReachJobsJsonAfterTheDebounce() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        // Writes out the save of the first start, so that the file holds a known "[]" before the
        // edits begin.
        _clock->Advance(JobStore::SaveDelay);
        QTRY_COMPARE(ReadAll(Paths().JobsFile()), QByteArray("[]"));

        // The following changes are all made at one moment of the fake clock, so a single delay
        // covers them together.
        AddJobs(*viewModel, {u"A"_s, u"B"_s, u"C"_s});
        viewModel->DuplicateJob();
        viewModel->SetSelectedJob(viewModel->Jobs()->At(0));
        viewModel->DeleteJob();
        // One millisecond short of the delay, so the file must still be the old one. The short
        // real wait gives an early write time to appear.
        _clock->Advance(JobStore::SaveDelay - 1ms);
        QTest::qWait(50);
        QCOMPARE(ReadAll(Paths().JobsFile()), QByteArray("[]"));

        _clock->Advance(1ms);
        // A, B and C plus the copy of C make four, and deleting A leaves these three.
        QTRY_COMPARE(StoredJobNames(Paths().JobsFile()),
                     (QStringList{u"B"_s, u"C"_s, u"C - Copy"_s}));
    }

    void saveSettingsEncryptsSecretsAndAppliesTheLogCap() {
        QVERIFY(QDir().mkpath(DataDirectory()));
        QList<ErrorLogItem> entries;
        const QDateTime start = _clock->Now();
        // Entry i is dated 150 - i seconds before the start, so "0" is the oldest and "149" the
        // newest.
        for (int i = 0; i < 150; ++i) {
            entries.append(LogEntry(start.addSecs(i - 150), QString::number(i)));
        }
        QVERIFY(WriteAll(Paths().LogsFile(), LogsJsonCodec::Write(entries)));
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        // All 150 entries fit under the default cap of 5000, so the cut below comes from the save
        // alone.
        QCOMPARE(viewModel->ErrorLogs()->rowCount(), 150);

        const QString webhook = u"https://hooks.example/services/T1/B2/very-secret"_s;
        const QString topic = u"my-secret-topic-name"_s;
        viewModel->SetRawSlackWebhookUrl(webhook);
        viewModel->SetRawNtfyTopic(topic);
        viewModel->Settings()->SetMaxLogCount(100);
        viewModel->Settings()->SetUseNtfy(true);
        // Only the command encrypts the two raw texts into the settings and applies the new cap;
        // setting the values above does neither.
        viewModel->SaveSettingsCommand()->Execute();

        QCOMPARE(viewModel->StatusMessage(), u"Settings saved successfully."_s);
        // The list is cut at once, before anything is written.
        QCOMPARE(viewModel->ErrorLogs()->rowCount(), 100);
        QCOMPARE(PortableEncryption::Decrypt(viewModel->Settings()->EncryptedSlackWebhookUrl()),
                 webhook);
        QCOMPARE(PortableEncryption::Decrypt(viewModel->Settings()->EncryptedNtfyTopic()), topic);

        _clock->Advance(LogBook::SaveDelay);
        QTRY_VERIFY(QFile::exists(Paths().SettingsFile()));
        // The log file exists from the start, so its presence proves nothing; the test polls for
        // its new length.
        QTRY_COMPARE(LogsJsonCodec::Read(ReadAll(Paths().LogsFile()), start)->size(), 100);
        const auto savedLogs = LogsJsonCodec::Read(ReadAll(Paths().LogsFile()), start);
        // The newest 100 of the entries 0 to 149 are 50 to 149, and the file keeps them oldest
        // first.
        QCOMPARE(savedLogs->first().Message, u"50"_s);
        QCOMPARE(savedLogs->last().Message, u"149"_s);

        const QByteArray settings = ReadAll(Paths().SettingsFile());
        // Neither the secret part nor the host of the address may be readable in the file.
        QVERIFY(!settings.contains("very-secret"));
        QVERIFY(!settings.contains("hooks.example"));
        QVERIFY(!settings.contains(topic.toUtf8()));
        const auto stored = SettingsJsonCodec::Read(settings);
        QVERIFY(stored->UseNtfy());
        QCOMPARE(stored->MaxLogCount(), 100);
        QCOMPARE(PortableEncryption::Decrypt(stored->EncryptedSlackWebhookUrl()), webhook);
        QCOMPARE(PortableEncryption::Decrypt(stored->EncryptedNtfyTopic()), topic);

        // A topic edited but not saved with the command does not reach the file.
        viewModel->SetRawNtfyTopic(u"unsaved-topic"_s);
        // Adding a job causes a save. Once the job is in jobs.json, the settings file is read to
        // see that the raw topic did not go along with it.
        viewModel->AddJob();
        _clock->Advance(JobStore::SaveDelay);
        QTRY_COMPARE(StoredJobNames(Paths().JobsFile()).size(), 1);
        QVERIFY(!ReadAll(Paths().SettingsFile()).contains("unsaved-topic"));
        QCOMPARE(
            PortableEncryption::Decrypt(
                SettingsJsonCodec::Read(ReadAll(Paths().SettingsFile()))->EncryptedNtfyTopic()),
            topic);
    }

    // requests counts what reaches the local server, so a channel that fails before sending adds
    // nothing. webhookPath is appended to the server's address unless it is blank.
    void testNotificationReportsEachChannel_data() {
        QTest::addColumn<bool>("useSlack");
        QTest::addColumn<QString>("webhookPath");
        QTest::addColumn<bool>("useNtfy");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("status");

        QTest::newRow("ntfy sent") << false << QString() << true << u"vm-secret-topic"_s << 1
                                   << u"Test notification sent successfully."_s;
        QTest::newRow("both sent")
            << true << u"services/ok-secret"_s << true << u"vm-secret-topic"_s << 2
            << u"Test notification sent successfully."_s;
        // With both channels off nothing can fail, so the text reports success although nothing
        // was sent.
        QTest::newRow("both off") << false << u"services/ok-secret"_s << false
                                  << u"vm-secret-topic"_s << 0
                                  << u"Test notification sent successfully."_s;
        // A topic of blanks counts as not configured and is turned down before any request.
        QTest::newRow("ntfy unconfigured")
            << false << QString() << true << u"  "_s << 0
            << u"Notification failed: ntfy: ntfy.sh topic name is not configured."_s;
        // A failure in one channel does not hold back the other: both requests arrive, and only
        // the failed channel is named.
        QTest::newRow("slack fails, ntfy sent")
            << true << u"fail/secret"_s << true << u"vm-secret-topic"_s << 2
            << u"Notification failed: Slack: The server answered with HTTP status 500."_s;
        // Slack fails for want of an address, so the one request is that of ntfy. The two messages
        // are joined, Slack first.
        QTest::newRow("both fail") << true << u" "_s << true << u"missing-secret-topic"_s << 1
                                   << u"Notification failed: Slack: Slack Webhook URL is not "
                                      u"configured. ntfy: The server answered with HTTP status "
                                      u"404."_s;
    }

    void testNotificationReportsEachChannel() {
        QFETCH(bool, useSlack);
        QFETCH(QString, webhookPath);
        QFETCH(bool, useNtfy);
        QFETCH(QString, topic);
        QFETCH(int, requests);
        QFETCH(QString, status);
        RecordingHttpServer server;
        // Paths with these beginnings get an error status, which is how a row makes one channel
        // fail.
        server.SetAnswer("/fail/", 500);
        server.SetAnswer("/missing-", 404);
        // Sends the ntfy requests to the local server instead of the public service. It is set
        // before the view model is made and cleared at the end.
        qputenv(NtfyServer::AddressVariable, server.BaseAddress().toUtf8());
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        const QString storedTopic = viewModel->Settings()->EncryptedNtfyTopic();

        // The test takes the tab's values as they stand, without saving them.
        viewModel->Settings()->SetUseSlack(useSlack);
        viewModel->Settings()->SetUseNtfy(useNtfy);
        // A blank path is passed on as it is. With the server's address in front it would look
        // configured.
        viewModel->SetRawSlackWebhookUrl(
            webhookPath.trimmed().isEmpty() ? webhookPath : server.BaseAddress() + webhookPath);
        viewModel->SetRawNtfyTopic(topic);
        AsyncCommand* command = viewModel->TestNotificationCommand();
        QCOMPARE(viewModel->TestNotificationCommand(), command);
        command->Execute();
        // A row that sends something is still waiting for its answer here, so the text in between
        // can be seen. A row that sends nothing may already have finished.
        if (requests > 0) {
            QCOMPARE(viewModel->StatusMessage(), u"Sending test notification..."_s);
        }

        QTRY_VERIFY(!command->IsRunning());
        QCOMPARE(viewModel->StatusMessage(), status);
        QCOMPARE(server.Requests().size(), requests);
        for (const RecordingHttpServer::Request& request : server.Requests()) {
            if (request.Target.startsWith("/vm-")) {
                // The title "[Test] Quillmere" travels percent-encoded in the query: %5B and %5D
                // are the brackets, %20 the blank.
                QCOMPARE(request.Target,
                         QByteArray("/vm-secret-topic?title=%5BTest%5D%20Quillmere"));
                QCOMPARE(request.Body, QByteArray("This is a test notification from Quillmere."));
            }
        }
        // The topic was only tried out, so the stored one must be the same as before.
        QCOMPARE(viewModel->Settings()->EncryptedNtfyTopic(), storedTopic);
        qunsetenv(NtfyServer::AddressVariable);
    }

    // The preventer counts requests, and the view model may hold at most one, however often the
    // setting is saved.
    void sleepPreventionFollowsTheSetting() {
        SleepPreventer& preventer = *SleepPreventer::Shared();
        // The counter is shared by the whole process, so the checks are made relative to its value
        // at the start.
        const int base = preventer.PreventCount();
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QVERIFY(viewModel->Settings()->PreventSleepAlways());
        QCOMPARE(preventer.PreventCount(), base + 1);

        // The setting is already on, so these three calls must not add a second request.
        viewModel->SaveSettings();
        viewModel->SaveSettings();
        viewModel->UpdateSleepPrevention();
        QCOMPARE(preventer.PreventCount(), base + 1);

        // A running job holds a request of its own; switching the setting off leaves it.
        preventer.PreventSleep();
        // Before the save the count is base + 2, the view model's request and the job's. The save
        // gives back only the view model's, which leaves base + 1.
        viewModel->Settings()->SetPreventSleepAlways(false);
        viewModel->SaveSettings();
        QCOMPARE(preventer.PreventCount(), base + 1);
        preventer.RestoreSleep();
        // Saving again with the setting off must not release a second time, or the count would
        // fall below base.
        viewModel->SaveSettings();
        QCOMPARE(preventer.PreventCount(), base);

        viewModel->Settings()->SetPreventSleepAlways(true);
        viewModel->SaveSettings();
        QCOMPARE(preventer.PreventCount(), base + 1);
        // The pending saves are written first. Discarding the fixture's view model then has to
        // give back the request it still holds.
        QCoro::waitFor(viewModel->FlushAsync());
        _app->Discard();
        QCOMPARE(preventer.PreventCount(), base);

        // Stored with the setting off, a start asks for nothing.
        auto settings = std::make_unique<AppSettings>();
        settings->SetPreventSleepAlways(false);
        QVERIFY(QDir().mkpath(DataDirectory()));
        QVERIFY(WriteAll(Paths().SettingsFile(), SettingsJsonCodec::Write(*settings)));
        // A second start in the same test, now with the stored setting off.
        QVERIFY(MakeViewModel());
        QCOMPARE(preventer.PreventCount(), base);
    }

    void exportWritesTheChosenFile() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        // The message holds quotes, a comma and a line break, the characters that need care in
        // CSV.
        viewModel->AddLog(u"Nightly"_s, u"-"_s, u"say \"hi\", then\r\nstop"_s, u"ERROR"_s);
        // The entry does not have to be in the list when AddLog returns, so the test polls before
        // exporting.
        QTRY_COMPARE(viewModel->ErrorLogs()->rowCount(), 1);

        RecordingPrompt prompt{_app->Path(u"export.csv"_s)};
        viewModel->SetSaveFilePrompt(prompt.Prompt());
        QCoro::waitFor(viewModel->ExportLogsToCsvCommand()->ExecuteAsync());

        QCOMPARE(prompt.requests->size(), 1);
        const SaveFileRequest& request = prompt.requests->first();
        QCOMPARE(request.Title, u"Export Logs as CSV"_s);
        // The name carries the fake clock's time, 15 January 2024 at 10:00:00.
        QCOMPARE(request.SuggestedFileName, u"ErrorLogs_20240115_100000.csv"_s);
        QCOMPARE(request.DefaultSuffix, u"csv"_s);
        QCOMPARE(request.FileTypeName, u"CSV File"_s);
        QCOMPARE(request.FileTypePatterns, QStringList{u"*.csv"_s});

        const QByteArray csv = ReadAll(prompt.answer);
        // The file starts with the UTF-8 byte order mark, directly followed by the column names.
        QVERIFY(csv.startsWith("\xEF\xBB\xBFTimestamp,LogType,JobName,Message,FilePath\r\n"));
        // Each value is quoted and a quote inside it is doubled. The comma and the line break stay
        // as they are, because they stand between quotes.
        QVERIFY(csv.contains(",\"ERROR\",\"Nightly\",\"say \"\"hi\"\", then\r\nstop\",\"-\"\r\n"));
        QCOMPARE(viewModel->StatusMessage(), u"Logs have been exported to CSV."_s);
    }

    void exportFailureAndCancelShowWhatHappened() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);

        // Without a window to ask, nothing happens.
        QCoro::waitFor(viewModel->ExportLogsToCsvAsync());
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);

        // Without an answer set, the prompt returns an empty path. That counts as a cancel: the
        // dialog was asked for once and the status text stays.
        RecordingPrompt cancelled;
        viewModel->SetSaveFilePrompt(cancelled.Prompt());
        QCoro::waitFor(viewModel->ExportLogsToCsvAsync());
        QCOMPARE(cancelled.requests->size(), 1);
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);

        // The parent folder does not exist, so the file cannot be created, and the export does not
        // create the folder.
        RecordingPrompt unwritable{_app->Path(u"missing-folder/export.csv"_s)};
        viewModel->SetSaveFilePrompt(unwritable.Prompt());
        QCoro::waitFor(viewModel->ExportLogsToCsvAsync());
        // Only the beginning is compared, since the rest is the reason for the failure.
        QVERIFY2(viewModel->StatusMessage().startsWith(u"Failed to export the log: "_s),
                 qPrintable(viewModel->StatusMessage()));
        QVERIFY(!QFile::exists(unwritable.answer));
    }

    void exportCommandIsUnavailableWhileTheDialogIsOpen() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        // The dialog answers with a cancel.
        OpenDialog dialog;
        int asked = 0;
        // The function captures by reference, so dialog and asked must live until the task has
        // ended; the answer below sees to that.
        viewModel->SetSaveFilePrompt([&](SaveFileRequest) -> QCoro::Task<QString> {
            ++asked;
            // Suspends here until Answer is called, which keeps the command running.
            co_await qCoro(&dialog, &OpenDialog::Answered);
            co_return QString();
        });
        AsyncCommand* exportCommand = viewModel->ExportLogsToCsvCommand();
        QSignalSpy availability(exportCommand, &Command::CanExecuteChanged);

        exportCommand->Execute();
        // Execute calls the prompt before it returns, so no waiting is needed.
        QCOMPARE(asked, 1);
        QVERIFY(!exportCommand->CanExecute());
        // A second click while the dialog is open must not open another one.
        exportCommand->Execute();
        QCOMPARE(asked, 1);

        dialog.Answer();
        QTRY_VERIFY(exportCommand->CanExecute());
        // One signal when the command became unavailable and one when it came back; the refused
        // second call adds none.
        QCOMPARE(availability.count(), 2);
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);
    }

    // On closing, the program cannot wait for the save delays, so a flush has to write jobs,
    // settings and logs right away. The test never moves the clock itself.
    void flushWritesPendingSavesAtOnce() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        AddJobs(*viewModel, {u"Pending"_s});
        viewModel->AddLog(u"Pending"_s, u"-"_s, u"queued"_s, u"INFO"_s);
        QTRY_COMPARE(viewModel->ErrorLogs()->rowCount(), 1);

        QCoro::waitFor(viewModel->FlushAsync());
        QCOMPARE(StoredJobNames(Paths().JobsFile()), QStringList{u"Pending"_s});
        // The settings were still unwritten from the first start, when the topic was made up.
        QVERIFY(QFile::exists(Paths().SettingsFile()));
        const auto logs = LogsJsonCodec::Read(ReadAll(Paths().LogsFile()), _clock->Now());
        QVERIFY(logs.has_value());
        QCOMPARE(logs->size(), 1);
        QCOMPARE(logs->first().Message, u"queued"_s);
    }

    void autoStartWithoutATaskStaysOffAndCreatesNothing() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QVERIFY(!viewModel->IsAutoStartEnabled());
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);
        // Not even the folder of the entry exists, so the check made at the start only asks and
        // leaves nothing behind.
        QVERIFY(!QFileInfo::exists(_app->Path(u"config"_s)));
    }

    void tickingRegistersAndUntickingUnregisters() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        // Created after the start, so only the changes made by the two clicks are counted.
        QSignalSpy changed(viewModel, &MainWindowViewModel::PropertyChanged);

        viewModel->SetIsAutoStartEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(viewModel->StatusMessage(),
                                  u"Auto-start on system boot enabled."_s, ProcessWait);
        QFile entry(AutostartEntry());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        entry.close();
        const QByteArray program = QCoreApplication::applicationFilePath().toUtf8();
        // The entry must start this very program, and with the switch that keeps it hidden.
        QVERIFY2(text.contains(QByteArray("\nExec=" + program + " --hidden\n")), text);
        QVERIFY2(text.contains("\nX-GNOME-Autostart-Delay=5\n"), text);
        // Needs desktop-file-validate on the machine. Exit code 0 means that the entry is well
        // formed.
        QCOMPARE(QProcess::execute(u"desktop-file-validate"_s, {AutostartEntry()}), 0);
        QVERIFY(viewModel->IsAutoStartEnabled());

        viewModel->SetIsAutoStartEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(viewModel->StatusMessage(),
                                  u"Auto-start on system boot disabled."_s, ProcessWait);
        QVERIFY(!QFileInfo::exists(AutostartEntry()));
        // One signal per click. Reading the task back afterwards confirms the switch and must not
        // report it again.
        QCOMPARE(ChangedNames(changed).count(u"IsAutoStartEnabled"_s), 2);
    }

    // The four changes are made without waiting. Each has to run to its end before the next, or a
    // late create could undo the last delete.
    void quickChangesRunInTheOrderMade() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QStringList statuses;
        // Collects each status text, since the property itself holds only the latest.
        connect(viewModel, &MainWindowViewModel::PropertyChanged, this,
                [&statuses, viewModel](MainWindowViewModel::Property property) {
                    if (property == MainWindowViewModel::Property::StatusMessage) {
                        statuses.append(viewModel->StatusMessage());
                    }
                });
        viewModel->SetIsAutoStartEnabled(true);
        viewModel->SetIsAutoStartEnabled(false);
        viewModel->SetIsAutoStartEnabled(true);
        viewModel->SetIsAutoStartEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 4, ProcessWait);
        QCOMPARE(statuses, QStringList({u"Auto-start on system boot enabled."_s,
                                        u"Auto-start on system boot disabled."_s,
                                        u"Auto-start on system boot enabled."_s,
                                        u"Auto-start on system boot disabled."_s}));
        // The last click was off, so that must be the final state of both the task and the switch.
        QVERIFY(!QFileInfo::exists(AutostartEntry()));
        QVERIFY(!viewModel->IsAutoStartEnabled());
    }

    void aTaskForAnotherCopyIsRenewedAtStart() {
        // Registers a task for a program at another place, as if this one had been moved since. /f
        // replaces an existing task without asking.
        QCOMPARE(Schtasks({u"/create"_s, u"/tn"_s, u"QuillmereAutoStart"_s, u"/tr"_s,
                           u"\"/moved/away/quillmere\" --hidden"_s, u"/sc"_s, u"onlogon"_s,
                           u"/rl"_s, u"highest"_s, u"/f"_s}),
                 0);
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QVERIFY(viewModel->IsAutoStartEnabled());
        // Shown, not changed by the user: no status text.
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);
        QFile entry(AutostartEntry());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The start has rewritten the task to point at the program that is running now.
        QVERIFY2(text.contains(
                     QByteArray(QCoreApplication::applicationFilePath().toUtf8() + " --hidden")),
                 text);
        QVERIFY2(text.contains("\nX-GNOME-Autostart-Delay=5\n"), text);
    }

    void aTaskForThisCopyIsLeftAlone() {
        // The program path is the running one, so the start has no reason to write the task again.
        QCOMPARE(Schtasks({u"/create"_s, u"/tn"_s, u"QuillmereAutoStart"_s, u"/tr"_s,
                           u'"' + QCoreApplication::applicationFilePath() + u"\" --hidden"_s,
                           u"/sc"_s, u"onlogon"_s, u"/rl"_s, u"highest"_s, u"/f"_s}),
                 0);
        const QDateTime written = QFileInfo(AutostartEntry()).lastModified();
        // Lets some time pass, so that a rewrite would get a later time stamp than the one noted
        // above.
        QTest::qWait(20);
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QVERIFY(viewModel->IsAutoStartEnabled());
        QCOMPARE(QFileInfo(AutostartEntry()).lastModified(), written);
    }

    void aFailedChangeIsReportedAndTheSwitchShowsTheTask() {
        // A program in a folder that does not exist, so the start of schtasks itself fails.
        _app->UseSchtasks(_app->Path(u"no programs/schtasks"_s));
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->SetIsAutoStartEnabled(true);
        // After the failure the switch goes back to off, because it shows the task and not the
        // wish.
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->IsAutoStartEnabled(), ProcessWait);
        QVERIFY2(viewModel->StatusMessage().startsWith(u"Could not change auto-start: "_s),
                 qPrintable(viewModel->StatusMessage()));
        QVERIFY(!QFileInfo::exists(AutostartEntry()));

        // The message is made when the change fails, so it has to follow the culture set at that
        // time.
        AppStrings::SetCulture(QLocale(QLocale::Japanese));
        viewModel->SetIsAutoStartEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(
            viewModel->StatusMessage().startsWith(u"PC起動時の自動実行を変更できませんでした: "_s),
            ProcessWait);
        // The culture is set only once for the class, so English is put back here for the tests
        // that follow.
        AppStrings::SetCulture(QLocale(QLocale::English));
        // Waits for the second change to end as well, before the fixture is closed.
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->IsAutoStartEnabled(), ProcessWait);
    }

    // Every change is read back from the scheduler: a task that would start another program is
    // no success, and none is left behind.
    void aTaskThatDoesNotStartThisProgramIsReportedAndRemoved() {
        UseSchtasksThatRegistersAnotherProgram();
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        // The create itself succeeds here. Only reading the task back shows that it would start
        // another program.
        viewModel->SetIsAutoStartEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(
            viewModel->StatusMessage(),
            u"Could not change auto-start: the logon task does not start this program"_s,
            ProcessWait);
        QVERIFY(!viewModel->IsAutoStartEnabled());
        // The wrong task was deleted again, so it cannot start the other program at the next
        // logon.
        QVERIFY(!QFileInfo::exists(AutostartEntry()));
    }

    void aTaskThatStaysIsReportedAndShownTicked() {
        // Deleting the task does nothing; everything else is the stand-in's.
        UseSchtasksScript("[ \"$1\" = /delete ] && exit 0\nexec $real \"$@\"\n");
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        viewModel->SetIsAutoStartEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(viewModel->StatusMessage(),
                                  u"Auto-start on system boot enabled."_s, ProcessWait);
        // The script answers the delete with exit code 0 but leaves the task, so the exit code
        // alone is no proof that it is gone.
        viewModel->SetIsAutoStartEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(
            viewModel->StatusMessage(),
            u"Could not change auto-start: the logon task is still registered"_s, ProcessWait);
        // The task still exists, so the switch returns to on.
        QVERIFY(viewModel->IsAutoStartEnabled());
        QVERIFY(QFileInfo::exists(AutostartEntry()));
    }

    void aRenewalThatDoesNotStartThisProgramShowsUntickedAtStart() {
        // First a task for another place, which makes the start try to renew it. The wrapper
        // installed after it then spoils that renewal.
        QCOMPARE(Schtasks({u"/create"_s, u"/tn"_s, u"QuillmereAutoStart"_s, u"/tr"_s,
                           u"\"/moved/away/quillmere\" --hidden"_s, u"/sc"_s, u"onlogon"_s,
                           u"/rl"_s, u"highest"_s, u"/f"_s}),
                 0);
        UseSchtasksThatRegistersAnotherProgram();
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        QVERIFY(!viewModel->IsAutoStartEnabled());
        // The user changed nothing, so the failed renewal shows in the switch but not in the
        // status text.
        QCOMPARE(viewModel->StatusMessage(), u"Ready"_s);
        QVERIFY(!QFileInfo::exists(AutostartEntry()));
    }

    void topicChangesRedrawTheQrCodesOnce() {
        MainWindowViewModel* viewModel = MakeViewModel();
        QVERIFY(viewModel);
        const QString topic = viewModel->RawNtfyTopic();
        QVERIFY(!topic.isEmpty());
        // The codes are drawn after a delay on the fake clock, so that typing does not redraw them
        // for each letter.
        _clock->Advance(300ms);
        QTRY_VERIFY(!viewModel->NtfyWebLinkQrCodeImage().isNull());
        // The key differs between separately drawn images, so a change in it shows that the code
        // was drawn anew.
        const qint64 shown = viewModel->NtfyDeepLinkQrCodeImage().cacheKey();
        QSignalSpy changed(viewModel, &MainWindowViewModel::PropertyChanged);

        // The same text again changes nothing and draws nothing.
        const int pending = _clock->PendingDelays();
        viewModel->SetRawNtfyTopic(QString(topic));
        QVERIFY(changed.isEmpty());
        QCOMPARE(_clock->PendingDelays(), pending);

        viewModel->SetRawNtfyTopic(topic + u"x"_s);
        // The text is reported at once, while the images must not be until the delay has passed.
        QCOMPARE(ChangedNames(changed), QStringList{u"RawNtfyTopic"_s});
        _clock->Advance(300ms);
        QTRY_VERIFY(viewModel->NtfyDeepLinkQrCodeImage().cacheKey() != shown);
        // Each image is reported once, the deep link before the web link.
        QCOMPARE(ChangedNames(changed),
                 (QStringList{u"RawNtfyTopic"_s, u"NtfyDeepLinkQrCodeImage"_s,
                              u"NtfyWebLinkQrCodeImage"_s}));
    }
};

// The clipboard and the QR code images need a GUI application.
QTEST_MAIN(MainWindowViewModelTest)
#include "MainWindowViewModelTest.moc"
