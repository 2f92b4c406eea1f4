/*
 * Builds small source and destination trees in a temporary folder, runs a robocopy program on them
 * as a child process, and compares the counts taken from its output lines and its exit code with
 * figures worked out by hand. A test first makes its tree, then calls Run, which feeds the lines
 * to a counter and waits for the process to end. The program is either the built engine or a shell
 * script that replays recorded output, chosen by the path in _robocopy. The folder and that path
 * are shared state, set anew before each test.
 */
#include "core/copy/RobocopyProcess.h"
#include "core/copy/RobocopyRunner.h"
#include "core/copy/RunResultCounter.h"
#include "core/model/JobConfig.h"
#include "support/FakeClock.h"
#include "support/RunResults.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using RunResults::Counted;
using RunResults::CountsOf;

namespace {

// The pointer is taken by value so that the coroutine's frame owns a share of the process and
// keeps it alive until the awaited call is done.
QCoro::Task<RobocopyProcess::Outcome> Finished(std::shared_ptr<RobocopyProcess> process) {
    co_return co_await process->Finished();
}

// Files get this time unless a test gives another, so a source and destination pair differs in
// time only where the tree says so.
const QDateTime Modified(QDate(2024, 5, 1), QTime(12, 0));
constexpr qint64 MiB = 1024 * 1024;

// The known tree: three new files (one of 1.5 MiB, which robocopy shows as "1.5 m"), one each
// newer, older and changed, one the same, and one extra file and folder in the destination.
const RunResult KnownTreeCounts = Counted(RunResult::CopiedFiles{3, 1, 1, 1, 0},
                                          100 + 2000 + 3 * MiB / 2 + 300 + 400 + 500, 1, 1, 0);

// What the real robocopy prints for the known tree with /E /NP /NJH /NJS, in its formats and
// with its line ends.
const QByteArray RealKnownTreeOutput = "\r\n"
                                       "\t                   6\tC:\\Data\\source\\\r\n"
                                       "\t    Changed   \t\t     500\tchanged.txt\r\n"
                                       "\t    New File  \t\t     100\ta.txt\r\n"
                                       "\t    Newer     \t\t     300\tnewer.txt\r\n"
                                       "\t    Older     \t\t     400\tolder.txt\r\n"
                                       "\t  *EXTRA File \t\t      50\textra.txt\r\n"
                                       "\t*EXTRA Dir        -1\tD:\\Backup\\old\\\r\n"
                                       "\t  New Dir          1\tC:\\Data\\source\\sub\\\r\n"
                                       "\t    New File  \t\t    2000\tb.bin\r\n"
                                       "\t  New Dir          1\tC:\\Data\\source\\sub\\deep\\\r\n"
                                       "\t    New File  \t\t   1.5 m\tc.dat\r\n";

// The failing tree: four good files of 10 bytes and two links to nothing, which fail to copy.
const RunResult FailingTreeCounts = Counted(RunResult::CopiedFiles{4, 0, 0, 0, 0}, 40, 0, 0, 2);

// The real robocopy on the failing tree with /R:1 /W:1: it lists a file again before each
// attempt, and one of the two files is found on its retry.
const QByteArray RealFailingTreeOutput =
    "\t                   4\tC:\\Data\\source\\\r\n"
    "\t    New File  \t\t       0\tbroken1\r\n"
    "2026/06/04 16:19:32 ERROR 2 (0x00000002) Copying File C:\\Data\\source\\broken1\r\n"
    "The system cannot find the file specified.\r\n"
    "Waiting 1 seconds... Retrying...\r\n"
    "\t    New File  \t\t       0\tbroken1\r\n"
    "2026/06/04 16:19:33 ERROR 2 (0x00000002) Copying File C:\\Data\\source\\broken1\r\n"
    "The system cannot find the file specified.\r\n"
    "\r\n"
    "ERROR: RETRY LIMIT EXCEEDED.\r\n"
    "\r\n"
    "\t    New File  \t\t      10\tgood1\r\n"
    "\t    New File  \t\t      10\tgood2\r\n"
    "2026/06/04 16:19:34 ERROR 32 (0x00000020) Copying File C:\\Data\\source\\good2\r\n"
    "The process cannot access the file because it is being used by another process.\r\n"
    "Waiting 1 seconds... Retrying...\r\n"
    "\t    New File  \t\t      10\tgood2\r\n"
    "\t    New File  \t\t      10\tgood3\r\n"
    "\t  New Dir          2\tC:\\Data\\source\\sub\\\r\n"
    "\t    New File  \t\t       0\tbroken2\r\n"
    "2026/06/04 16:19:35 ERROR 2 (0x00000002) Copying File C:\\Data\\source\\sub\\broken2\r\n"
    "The system cannot find the file specified.\r\n"
    "Waiting 1 seconds... Retrying...\r\n"
    "\t    New File  \t\t       0\tbroken2\r\n"
    "2026/06/04 16:19:36 ERROR 2 (0x00000002) Copying File C:\\Data\\source\\sub\\broken2\r\n"
    "The system cannot find the file specified.\r\n"
    "\r\n"
    "ERROR: RETRY LIMIT EXCEEDED.\r\n"
    "\r\n"
    "\t    New File  \t\t      10\tgood4\r\n";

} // namespace

// Runs the real engine, and a fake robocopy that prints the real robocopy's lines, through the
// runner's own process and output decoder, with a counter on the lines.
class RunResultEngineTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that a test can swap in an empty folder halfway; destroying the old
    // object deletes its tree.
    std::unique_ptr<QTemporaryDir> _dir;
    // The real engine, or the fake that WriteFake writes.
    QString _robocopy;
    FakeClock _clock;

    QString Path(const QString& name) const { return _dir->filePath(name); }

    // Creates missing parent folders, so callers can name nested paths directly. A failed check
    // returns from this helper only: the test is marked as failed, but its next statement still
    // runs.
    void WriteFile(const QString& name, qint64 size, const QDateTime& modified = Modified) {
        QVERIFY(QDir().mkpath(QFileInfo(Path(name)).path()));
        QFile file(Path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(QByteArray(size, 'x')), size);
        // Written out first, or the close would stamp the file anew.
        QVERIFY(file.flush());
        // Qt can set the time only while the file is open, so this comes before the destructor
        // closes it.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // Each pair isolates one class. newer.txt has a destination copy an hour older, and older.txt
    // one an hour younger. changed.txt has equal times but 500 against 10 bytes, while same.txt
    // agrees in both and must not count as copied. The file inside destination/old belongs to the
    // one extra folder and adds nothing to the extra files, which stay at 1.
    void MakeKnownTree() {
        WriteFile(u"source/a.txt"_s, 100);
        WriteFile(u"source/sub/b.bin"_s, 2000);
        WriteFile(u"source/sub/deep/c.dat"_s, 3 * MiB / 2);
        WriteFile(u"source/newer.txt"_s, 300);
        WriteFile(u"destination/newer.txt"_s, 30, Modified.addSecs(-3600));
        WriteFile(u"source/older.txt"_s, 400);
        WriteFile(u"destination/older.txt"_s, 40, Modified.addSecs(3600));
        WriteFile(u"source/changed.txt"_s, 500);
        WriteFile(u"destination/changed.txt"_s, 10);
        WriteFile(u"source/same.txt"_s, 600);
        WriteFile(u"destination/same.txt"_s, 600);
        WriteFile(u"destination/extra.txt"_s, 50);
        WriteFile(u"destination/old/inside.txt"_s, 5);
    }

    // The good files come first because writing good4 creates source/sub, which the second link
    // needs. Nothing may ever create "nowhere", or the links would resolve and copy.
    void MakeFailingTree() {
        for (const QString& name :
             {u"source/good1"_s, u"source/good2"_s, u"source/good3"_s, u"source/sub/good4"_s}) {
            WriteFile(name, 10);
        }
        QVERIFY(QFile::link(Path(u"nowhere"_s), Path(u"source/broken1"_s)));
        QVERIFY(QFile::link(Path(u"nowhere"_s), Path(u"source/sub/broken2"_s)));
    }

    // A robocopy that prints `output` and ends with `exitCode`, first on the program search.
    void WriteFake(const QByteArray& output, int exitCode) {
        // The output goes to a file of its own and is printed with cat, so its backslashes and
        // carriage returns reach the decoder unchanged, with no shell quoting in between.
        QVERIFY(TestFiles::WriteAll(Path(u"output.txt"_s), output));
        QFile script(Path(u"bin/robocopy"_s));
        QVERIFY(QDir().mkpath(Path(u"bin"_s)));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat '" + Path(u"output.txt"_s).toUtf8() + "'\nexit " +
                     QByteArray::number(exitCode) + "\n");
        // Closed before it is run, since Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // From here on Run starts the script, until the path is set again.
        _robocopy = Path(u"bin/robocopy"_s);
    }

    // Runs the job's command as the runner builds it and counts its lines.
    void Run(const QString& options, RunResult* result, int* exitCode,
             const QString& source = u"source"_s) {
        // The same options go into the command and into the counter, because some results can't be
        // read from the lines: with /NDL, missing folder lines alone would look like no extra
        // folders. The script ignores its arguments, but the counter still heeds them.
        JobConfig job;
        job.SetSourcePath(Path(source));
        job.SetDestinationPath(Path(u"destination"_s));
        job.SetExtraOptions(options);
        auto counter = std::make_shared<RunResultCounter>(options, _clock);
        // The callback owns a share of the counter, so lines can be delivered for as long as the
        // process object exists.
        auto process = std::make_shared<RobocopyProcess>(
            _robocopy, RobocopyRunner::BuildCommand(job), QByteArray("UTF-8"),
            [counter](QAnyStringView line) { counter->HandleLine(line); });
        process->Start();
        TaskProbe<RobocopyProcess::Outcome> probe(Finished(process));
        // Spins the event loop for up to a minute. On a timeout or a process error Run returns
        // early and leaves both outputs untouched, which is why callers start the exit code at -1.
        // The counter is finished only after the process has ended.
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 60000);
        QVERIFY2(probe.Value(), qPrintable(probe.Value().Error().Reason));
        *exitCode = probe.Value().Value();
        *result = counter->Finish();
    }

private Q_SLOTS:
    // Runs before every test and every data row, so no row sees files that an earlier one copied
    // or deleted, and no script stays selected.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _robocopy = QStringLiteral(QUILLMERE_BIN_DIR "/robocopy");
    }

    void cleanup() { _dir.reset(); }

    void CountsACopyExactly_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<RunResult>("expected");

        QTest::newRow("/E") << u"/E /R:0 /W:0"_s << KnownTreeCounts;
        QTest::newRow("/MIR deletes the extras it counts")
            << u"/MIR /R:0 /W:0"_s << KnownTreeCounts;
        // Eight threads may list files in another order, so the counts must not depend on it.
        QTest::newRow("parallel") << u"/E /MT:8"_s << KnownTreeCounts;
        QTest::newRow("exact bytes") << u"/E /BYTES"_s << KnownTreeCounts;
        QTest::newRow("full paths") << u"/E /FP"_s << KnownTreeCounts;
        QTest::newRow("verbose, with the skipped file listed") << u"/E /V"_s << KnownTreeCounts;
        // The older file drops out of its class and takes its 400 bytes along: 1,576,164 becomes
        // 1,575,764. The other counts stay.
        QTest::newRow("older files excluded")
            << u"/E /XO"_s
            << Counted(RunResult::CopiedFiles{3, 1, 0, 1, 0}, *KnownTreeCounts.CopiedBytes - 400, 1,
                       1, 0);
        // Without folder lines the number of extra folders is unknown, which is an empty optional
        // and not 0, and the result names the option responsible.
        RunResult withoutFolders = KnownTreeCounts;
        withoutFolders.ExtraFolders.reset();
        withoutFolders.UncountedBy = {u"/NDL"_s};
        QTest::newRow("no folder lines") << u"/E /NDL"_s << withoutFolders;
        QTest::newRow("no file lines")
            << u"/E /NFL"_s << Counted(std::nullopt, std::nullopt, std::nullopt, 1, 0, {u"/NFL"_s});
    }

    void CountsACopyExactly() {
        QFETCH(QString, options);
        QFETCH(RunResult, expected);
        MakeKnownTree();
        RunResult result;
        int exitCode = -1;
        Run(options, &result, &exitCode);
        QCOMPARE(CountsOf(result), expected);
        // Robocopy's exit code is a set of bits: 1 for files copied plus 2 for extras found. Every
        // row does both.
        QCOMPARE(exitCode, 3);
        QVERIFY(result.CountedLines > 0);
    }

    void CountsFailedEntries() {
        // With /R:2 a broken link may be tried three times, yet it must count as one failure, so
        // the two links give 2. The exit code 9 is 1 for copied files plus 8 for failures.
        MakeFailingTree();
        RunResult result;
        int exitCode = -1;
        Run(u"/E /R:2 /W:0 /MT:4"_s, &result, &exitCode);
        QCOMPARE(CountsOf(result), FailingTreeCounts);
        QCOMPARE(exitCode, 9);
    }

    void CountsAMissingSourceAsOneFailure() {
        // The copied files and bytes are expected as 0, not as uncounted: the run was counted and
        // found nothing. 16 is robocopy's code for a fatal error.
        RunResult result;
        int exitCode = -1;
        Run(u"/E"_s, &result, &exitCode, u"missing"_s);
        QCOMPARE(CountsOf(result), Counted(RunResult::CopiedFiles{}, 0, 0, 0, 1));
        QCOMPARE(exitCode, 16);
    }

    // The real robocopy's output for the same trees gives the counts our engine's does.
    void CountsTheRealRobocopysOutputAlike() {
        MakeKnownTree();
        RunResult engine;
        int exitCode = -1;
        Run(u"/E"_s, &engine, &exitCode);
        WriteFake(RealKnownTreeOutput, 3);
        RunResult real;
        Run(u"/E"_s, &real, &exitCode);
        QCOMPARE(CountsOf(real), CountsOf(engine));
        QCOMPARE(CountsOf(real), KnownTreeCounts);
        // The recording has eleven lines with text, six for files and five for folders or extras
        // among them; the blank first line must not count.
        QCOMPARE(real.CountedLines, 11);

        // The first tree and its copies would add to the second tree's counts, so the folder is
        // replaced, and the engine is selected again after the script.
        _dir = std::make_unique<QTemporaryDir>();
        _robocopy = QStringLiteral(QUILLMERE_BIN_DIR "/robocopy");
        MakeFailingTree();
        Run(u"/E /R:1 /W:0"_s, &engine, &exitCode);
        WriteFake(RealFailingTreeOutput, 9);
        // The recording lists good2 twice around a failed attempt, but it must count once with its
        // 10 bytes and not as a failure, giving 4 files and 40 bytes. The links are listed twice
        // each and give 2 failures.
        Run(u"/E /R:1 /W:1"_s, &real, &exitCode);
        QCOMPARE(CountsOf(real), CountsOf(engine));
        QCOMPARE(CountsOf(real), FailingTreeCounts);
    }
};

// The child process and the timed wait need an event loop, which this main provides without a
// display.
QTEST_GUILESS_MAIN(RunResultEngineTest)
#include "RunResultEngineTest.moc"
