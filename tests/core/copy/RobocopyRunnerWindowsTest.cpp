// The runner on Windows with the tests' robocopy.exe (tests/support/FakeRobocopy.cpp), which
// lies beside this program, where Windows looks for a program first. Like robocopy, it writes in
// the console's OEM code page.
#include "core/async/CancellationSource.h"
#include "core/copy/RobocopyRunner.h"
#include "core/model/JobConfig.h"
#include "support/RunExitCode.h"
#include "support/SteppingClock.h"
#include "support/TaskProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

using namespace Qt::StringLiterals;

namespace {

// Filled by the callbacks that Start() hands to the runner, each of which takes the mutex before
// it appends. The tests read the lists without the lock once the probe is done; a read during the
// run has to lock.
struct Received {
    std::mutex mutex;
    QStringList counted;
    QStringList errors;
    // Why a run had no exit code.
    QStringList failures;
};

// A file name with letters beyond ASCII that the machine's OEM code page can write.
QString OemFileName() {
    // One name each in Latin, Chinese and Cyrillic letters, since one OEM code page rarely covers
    // all three. On code page 850, for example, the first name fits and is taken.
    for (const QString& name : {u"nächste Übung.txt"_s, u"報告.txt"_s, u"Отчёт.txt"_s}) {
        // With no output buffer the call just measures, but it still sets this flag when a letter
        // has to be replaced by the default character.
        BOOL lost = FALSE;
        const auto* wide = reinterpret_cast<const wchar_t*>(name.utf16());
        ::WideCharToMultiByte(CP_OEMCP, 0, wide, int(name.size()), nullptr, 0, nullptr, &lost);
        if (!lost) {
            return name;
        }
    }
    // An empty name tells the caller that none fits, and the test then fails with its own message.
    return {};
}

// The robocopy.exe processes this process started that are still running.
int RunningChildren() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    int count = 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        // The parent's ID keeps out a robocopy that some other program started at the same time.
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() &&
            QString::fromWCharArray(entry.szExeFile)
                    .compare(u"robocopy.exe"_s, Qt::CaseInsensitive) == 0) {
            ++count;
        }
    }
    ::CloseHandle(snapshot);
    return count;
}

} // namespace

class RobocopyRunnerWindowsTest : public QObject {
    Q_OBJECT

private:
    // Made anew by init() and reset by cleanup(), which deletes the folder, so no test sees
    // another's files.
    std::unique_ptr<QTemporaryDir> _dir;
    SteppingClock _clock;

    QString Path(const QString& name) const {
        return QDir::toNativeSeparators(_dir->filePath(name));
    }

    // A short write counts as a failure too. Empty content succeeds with 0 == 0, which the "hold"
    // file needs.
    static bool Write(const QString& path, const QByteArray& content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // Starts a run from "source" to "destination" in the temporary folder. The callbacks hold the
    // shared pointer by value, so the lists live as long as any callback does. The default token
    // is for runs that no test cancels.
    TaskProbe<int> Start(RobocopyRunner& runner, const std::shared_ptr<Received>& received,
                         CancellationToken token = {}) {
        JobConfig job;
        job.SetName(u"Nightly"_s);
        job.SetSourcePath(Path(u"source"_s));
        job.SetDestinationPath(Path(u"destination"_s));
        return TaskProbe<int>(ExitCodeOf(runner.RunJobAsync(
                                             job,
                                             [received](const ProgressReport& report) {
                                                 std::lock_guard lock(received->mutex);
                                                 // CurrentFile carries class, size and name in one
                                                 // text, such as "New File  \t\t1\ta.txt", not the
                                                 // bare name.
                                                 received->counted.append(report.CurrentFile);
                                             },
                                             [received](const ErrorLogItem& item) {
                                                 std::lock_guard lock(received->mutex);
                                                 // FilePath holds the text of the error line here, so
                                                 // one error can add two entries: the code and its
                                                 // explanation.
                                                 received->errors.append(item.FilePath);
                                             },
                                             std::move(token)),
                                         [received](const RobocopyRunner::RunFailure& failure) {
                                             std::lock_guard lock(received->mutex);
                                             received->failures.append(failure.Reason);
                                         }));
    }

private Q_SLOTS:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir(_dir->path()).mkpath(u"source"_s));
    }

    void cleanup() { _dir.reset(); }

    void ChoosesTheOemCodePage() {
        // With OEM code page 850 the expected name is "cp850".
        QCOMPARE(RobocopyRunner::GetSystemConsoleEncoding(),
                 QByteArray("cp").append(QByteArray::number(::GetOEMCP())));
    }

    // The file names come back as written, decoded from the OEM code page.
    void CopiesAndReadsTheOemOutput() {
        const QString name = OemFileName();
        QVERIFY2(!name.isEmpty(), "the OEM code page writes none of the names");
        QVERIFY(Write(Path(u"source/"_s + name), "12345"));
        QVERIFY(Write(Path(u"source/a.txt"_s), "1"));
        RobocopyRunner runner(_clock, RobocopyRunner::GetSystemConsoleEncoding());
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 20000);

        // Robocopy's exit code 1 means that files were copied and nothing failed.
        QCOMPARE(probe.Value(), 1);
        QVERIFY(received->failures.isEmpty());
        QStringList counted = received->counted;
        // Sorted so that the order of copying does not matter; the size 1 puts a.txt before the
        // other name.
        counted.sort();
        QCOMPARE(counted,
                 (QStringList{u"New File  \t\t1\ta.txt"_s, u"New File  \t\t5\t"_s + name}));
        QVERIFY(received->errors.isEmpty());
        QVERIFY(QFile::exists(Path(u"destination/"_s + name)));
    }

    void MissingSourceGivesBothErrorLines() {
        // init() has made the folder, so it must go before the run starts.
        QVERIFY(QDir(Path(u"source"_s)).removeRecursively());
        RobocopyRunner runner(_clock, RobocopyRunner::GetSystemConsoleEncoding());
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 20000);

        // 16 is robocopy's code for a serious error, where nothing was copied.
        QCOMPARE(probe.Value(), 16);
        QVERIFY(received->failures.isEmpty());
        QCOMPARE(received->errors.size(), 2);
        QVERIFY(received->errors[0].contains(u"ERROR 2 (0x00000002)"_s));
        QCOMPARE(received->errors[1], u"The system cannot find the file specified."_s);
    }

    // A cancelled run delivers at once and leaves no robocopy running.
    void CancelEndsRobocopy() {
        // The test needs robocopy to be still running after it has listed this file.
        QVERIFY(Write(Path(u"source/hold"_s), ""));
        RobocopyRunner runner(_clock, RobocopyRunner::GetSystemConsoleEncoding());
        auto received = std::make_shared<Received>();
        CancellationSource source;

        TaskProbe<int> probe = Start(runner, received, source.Token());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The run is still going and may append while this condition is polled, hence the
                // lock.
                std::lock_guard lock(received->mutex);
                return received->counted.contains(u"New File  \t\t0\thold"_s);
            }(),
            20000);
        // Shows that there is a process to end; without this check the final count of 0 would
        // prove nothing.
        QCOMPARE(RunningChildren(), 1);

        source.Cancel();
        // The result has 2 seconds to arrive, while the process below gets up to 10 to disappear:
        // delivery need not wait for its end.
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 2000);
        QCOMPARE(probe.Value(), -1);
        QVERIFY(received->failures.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(RunningChildren(), 0, 10000);
    }
};

QTEST_GUILESS_MAIN(RobocopyRunnerWindowsTest)
#include "RobocopyRunnerWindowsTest.moc"
