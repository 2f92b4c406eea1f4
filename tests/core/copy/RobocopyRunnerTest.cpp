#include "core/copy/RobocopyRunner.h"

#include "core/async/CancellationSource.h"
#include "core/copy/ErrorMarkerMatcher.h"
#include "core/model/JobConfig.h"
#include "support/RunExitCode.h"
#include "support/SteppingClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <mutex>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the callbacks of one run received, and on which threads.
struct Received {
    // Guards the data of the progress and error callbacks, which arrive on another thread than the
    // test's. Tests that look while a run is still going have to take it, as HasCounted does.
    std::mutex mutex;
    // The CurrentFile of each progress report, in order of arrival. It holds a whole output line
    // with the blanks at its ends removed, not a bare file name.
    QStringList counted;
    QList<qint64> processed;
    QList<ErrorLogItem> errors;
    // A set, so that its size tells how many different threads called back during the run.
    std::set<QThread*> threads;
    QStringList failures;
    // Whether robocopy had started, for each failure.
    QList<bool> started;

    // Whether a progress report has named `file`; callable while the run goes on.
    bool HasCounted(const QString& file) {
        std::lock_guard lock(mutex);
        return counted.contains(file);
    }
};

// The encoder returns a lazy object that is turned into bytes by the return type, while the
// encoder it refers to is still alive.
QByteArray Cp932(const QString& text) {
    QStringEncoder encoder("cp932");
    return encoder(text);
}

// Returns 0 when the file cannot be opened or holds no number. The trimming removes the line end
// that echo writes. A script must have written its pid file before the line the test waits for, or
// this may read too early.
qint64 ReadPid(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace

class RobocopyRunnerTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can give each test, and each row of a table, a fresh folder.
    std::unique_ptr<QTemporaryDir> _dir;
    SteppingClock _clock;

    QString Path(const QString& name) const { return _dir->filePath(name); }
    // The stand-in the tests write into their folder, and the real engine.
    QString FakeRobocopy() const { return Path(u"robocopy"_s); }
    // The build passes the folder of the binaries as a macro, which is joined to the literal at
    // compile time.
    static QString Engine() { return QStringLiteral(QUILLMERE_BIN_DIR "/robocopy"); }

    // A robocopy that runs `body` with /bin/sh, first on the program search.
    void WriteFake(const QByteArray& body) {
        QFile script(Path(u"robocopy"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        // Closing comes before any run for two reasons: it flushes the text, and Linux refuses to
        // execute a file that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // A fake whose whole output is `output`, written at once, ending with `exitCode`.
    void WriteFakeOutput(const QByteArray& output, int exitCode) {
        // The bytes go through a file and cat instead of the script's own text, so that other
        // encodings, CR LF and a missing last line end reach the runner unchanged and need no
        // shell quoting.
        QFile data(Path(u"output.bin"_s));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(output);
        data.close();
        WriteFake("cat '" + Path(u"output.bin"_s).toUtf8() + "'\nexit " +
                  QByteArray::number(exitCode));
    }

    // Starts a run whose callbacks write into received, and reduces its outcome to a plain exit
    // code. The callbacks hold shared ownership, so the data outlives a test function that returns
    // early while the run is still going. A caller that passes no token gets a run that cannot be
    // cancelled.
    TaskProbe<int> Start(RobocopyRunner& runner, const JobConfig& job,
                         const std::shared_ptr<Received>& received, CancellationToken token = {}) {
        // Takes and releases the lock by itself. The callbacks must call it before they lock,
        // since std::mutex is not recursive and a nested lock on the same thread would hang.
        auto record = [received] {
            std::lock_guard lock(received->mutex);
            received->threads.insert(QThread::currentThread());
        };
        // ExitCodeOf yields robocopy's exit code, or -1 when there is none. When the run failed,
        // the second function also receives the reason and whether the process had started.
        return TaskProbe<int>(ExitCodeOf(runner.RunJobAsync(
                                             job,
                                             [received, record](const ProgressReport& report) {
                                                 record();
                                                 std::lock_guard lock(received->mutex);
                                                 received->counted.append(report.CurrentFile);
                                                 received->processed.append(report.ProcessedFiles);
                                             },
                                             [received, record](const ErrorLogItem& item) {
                                                 record();
                                                 std::lock_guard lock(received->mutex);
                                                 received->errors.append(item);
                                             },
                                             std::move(token)),
                                         [received](const RobocopyRunner::RunFailure& failure) {
                                             received->failures.append(failure.Reason);
                                             received->started.append(failure.HasStarted);
                                         }));
    }

    // Despite its name, FilePath holds the complete output line that was recognised as an error,
    // which is why the tests compare it with whole lines.
    static QStringList FilePaths(const QList<ErrorLogItem>& errors) {
        QStringList paths;
        for (const ErrorLogItem& item : errors) {
            paths.append(item.FilePath);
        }
        return paths;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, and cleanup after it, even
    // when the test failed.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    // Destroying the object deletes the folder with everything the scripts left in it.
    void cleanup() { _dir.reset(); }

    // The order is pinned as well as the text, because the next table refers to a marker by its
    // position in this list, counted from 1.
    void ErrorKeywordsAreTheFifteenMarkersInOrder() {
        const QStringList markers{
            u"ERROR "_s,
            u"ERROR :"_s,
            u"FAILED "_s,
            u"エラー "_s,
            u"エラー :"_s,
            u"失敗 "_s,
            u"アクセスが拒否されました"_s,
            u"Access is denied"_s,
            u"Access denied"_s,
            u"指定されたファイルが見つかりません"_s,
            u"The system cannot find the file"_s,
            u"指定されたパスが見つかりません"_s,
            u"The system cannot find the path"_s,
            u"ネットワーク パスが見つかりません"_s,
            u"The network path was not found"_s,
        };
        QCOMPARE(RobocopyRunner::ErrorKeywords(), markers);
    }

    void IsRobocopyErrorLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("expected");
        // The marker, by its number, that finds the line on its own; 0 for none.
        QTest::addColumn<int>("marker");

        QTest::newRow("1 error code line")
            << u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File C:\\a"_s << true << 1;
        QTest::newRow("2 invalid parameter")
            << u"ERROR : Invalid Parameter #3 : \"/Q\""_s << true << 2;
        // Matching ignores the case of ASCII letters, so this lower-case line is found by the
        // marker written in capitals.
        QTest::newRow("2 in lower case") << u"error : invalid parameter"_s << true << 2;
        QTest::newRow("3 failed") << u"Copy FAILED for x"_s << true << 3;
        QTest::newRow("4 Japanese error code line")
            << u"2026/06/04 16:19:32 エラー 5 (0x00000005) ファイルのコピー C:\\a"_s << true << 4;
        QTest::newRow("5 Japanese with colon") << u"エラー : 無効なパラメーター #3"_s << true << 5;
        QTest::newRow("6 Japanese failure") << u"コピー 失敗 しました"_s << true << 6;
        QTest::newRow("7 Japanese access denied") << u"アクセスが拒否されました。"_s << true << 7;
        QTest::newRow("8 access is denied") << u"Access is denied."_s << true << 8;
        QTest::newRow("9 access denied") << u"ACCESS DENIED for share"_s << true << 9;
        QTest::newRow("10 Japanese file not found")
            << u"指定されたファイルが見つかりません。"_s << true << 10;
        QTest::newRow("11 file not found")
            << u"The system cannot find the file specified."_s << true << 11;
        QTest::newRow("12 Japanese path not found")
            << u"指定されたパスが見つかりません。"_s << true << 12;
        QTest::newRow("13 path not found")
            << u"the system cannot find the path specified."_s << true << 13;
        QTest::newRow("14 Japanese network path")
            << u"ネットワーク パスが見つかりません。"_s << true << 14;
        QTest::newRow("15 network path") << u"The network path was not found."_s << true << 15;

        QTest::newRow("marker alone, shorter than a word") << u"FAILED "_s << true << 3;
        // The marker begins at the third character, so a match may start in the middle of a word.
        QTest::newRow("marker across two words") << u"abFAILED x"_s << true << 3;
        QTest::newRow("marker in the last bytes of a longer line")
            << u"Copy of FAILED "_s << true << 3;
        QTest::newRow("Latin-1 around a marker") << u"Kopie: Access denied à été"_s << true << 9;
        // É is 0xC9 in Latin-1 and E is 0x45. Ignoring case must not make them equal, or this line
        // would count as an error.
        QTest::newRow("an accented letter folds to no ASCII one")
            << u"\u00C9RROR 5"_s << false << 0;
        // Neither marker fits: one wants a space right after ERROR, the other a space before the
        // colon.
        QTest::newRow("colon right after error") << u"ERROR: RETRY LIMIT EXCEEDED."_s << false << 0;
        QTest::newRow("failed without the space") << u"Copy FAILED"_s << false << 0;
        // The letters of the marker are there, but an s follows in place of the space. A plain
        // file name must not turn its line into an error.
        QTest::newRow("error inside a word") << u"\tNew File\t\t  12\tterrors.txt"_s << false << 0;
        // The marker has an ordinary space between its two words. U+3000 looks much the same but
        // is another character, so the line is not matched.
        QTest::newRow("ideographic space is not the ASCII one")
            << u"ネットワーク\u3000パスが見つかりません"_s << false << 0;
        QTest::newRow("ordinary file line") << u"\tNew File\t\t  4096\treport.pdf"_s << false << 0;
        QTest::newRow("white space only") << u" \t "_s << false << 0;
        QTest::newRow("empty") << u""_s << false << 0;
        QTest::newRow("absent") << QString() << false << 0;
    }

    void IsRobocopyErrorLine() {
        QFETCH(QString, line);
        QFETCH(bool, expected);
        QFETCH(int, marker);
        QCOMPARE(RobocopyRunner::IsRobocopyErrorLine(line), expected);
        // The line is the one its marker is there for: that marker alone finds it.
        if (marker > 0) {
            // A line may contain several markers, and the full list would hide one that does not
            // work. A matcher built from the row's marker alone shows that this one finds the
            // line; the number counts from 1, the list from 0.
            const ErrorMarkerMatcher only({RobocopyRunner::ErrorKeywords().at(marker - 1)});
            QVERIFY(only.Matches(line));
        }
        // Lines of Latin-1 are also matched undecoded, with the same answer.
        const bool isLatin1 =
            std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x100; });
        if (isLatin1) {
            // The view used in the next line does not own its bytes, so they are kept in a named
            // variable. Empty and absent lines take this path too, as all_of is true for an empty
            // range.
            const QByteArray latin1 = line.toLatin1();
            QCOMPARE(RobocopyRunner::IsRobocopyErrorLine(QLatin1StringView(latin1)), expected);
        }
    }

    void RunsAFakeRobocopy_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("counted");
        QTest::addColumn<QStringList>("errors");

        const QString errorLine =
            u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File /data/a.txt"_s;
        // Of these eight lines four are counted. The two blank ones and the row of dashes are
        // dropped, and so is the line that begins with dashes, although it contains a marker. The
        // last line is counted but is no error, because nothing follows FAILED while the marker
        // ends in a space.
        QTest::newRow("English error pair, blank and separator lines, exit 8")
            << ("\n   \n------------------------------------------------\n"
                "\t  New Dir          2\t/data/\n" +
                errorLine.toUtf8() +
                "\nAccess is denied.\n"
                "  --- ERROR : inside a separator\n"
                "\t    New File  \t\t     12\tb.txt FAILED\n")
            << QByteArray("UTF-8") << 8
            << QStringList{u"New Dir          2\t/data/"_s, errorLine, u"Access is denied."_s,
                           u"New File  \t\t     12\tb.txt FAILED"_s}
            << QStringList{errorLine, u"Access is denied."_s};
        const QString japanese =
            u"2026/06/04 16:19:32 エラー 5 (0x00000005) ファイルのコピー /データ/報告.txt"_s;
        QTest::newRow("Japanese in UTF-8, exit 7")
            << (japanese + u"\nアクセスが拒否されました。\n"_s).toUtf8() << QByteArray("UTF-8") << 7
            << QStringList{japanese, u"アクセスが拒否されました。"_s}
            << QStringList{japanese, u"アクセスが拒否されました。"_s};
        // The expected lines end without a CR, so both characters of the line end have to be
        // removed, and the bytes have to be decoded with the encoding given to the runner.
        QTest::newRow("Japanese in code page 932, CR LF, exit 16")
            << Cp932(japanese + u"\r\n指定されたパスが見つかりません。\r\n"_s)
            << QByteArray("cp932") << 16
            << QStringList{japanese, u"指定されたパスが見つかりません。"_s}
            << QStringList{japanese, u"指定されたパスが見つかりません。"_s};
        QTest::newRow("no output, exit 0")
            << QByteArray() << QByteArray("UTF-8") << 0 << QStringList() << QStringList();
        // The rest after the last line end must be delivered when the output closes, even though
        // no line end ever arrives for it.
        QTest::newRow("last line without a line end")
            << QByteArray("one\r\ntwo") << QByteArray("UTF-8") << 1
            << QStringList{u"one"_s, u"two"_s} << QStringList();
    }

    void RunsAFakeRobocopy() {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, encoding);
        QFETCH(int, exitCode);
        QFETCH(QStringList, counted);
        QFETCH(QStringList, errors);
        WriteFakeOutput(output, exitCode);
        RobocopyRunner runner(_clock, encoding, FakeRobocopy());
        JobConfig job;
        job.SetName(u"Nightly"_s);
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, job, received);
        // The macro runs the event loop between its checks, which lets the result reach this
        // thread. A plain blocking wait would keep it from arriving.
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 10000);

        QVERIFY(probe.Succeeded());
        QCOMPARE(probe.Value(), exitCode);
        QCOMPARE(probe.FinishedOn(), QThread::currentThread());
        QCOMPARE(received->counted, counted);
        // ProcessedFiles is a running count that starts at 1 and grows by one with each report, so
        // lines that were dropped leave no gap.
        for (qsizetype i = 0; i < received->processed.size(); ++i) {
            QCOMPARE(received->processed[i], i + 1);
        }
        QCOMPARE(FilePaths(received->errors), errors);
        for (const ErrorLogItem& item : received->errors) {
            QCOMPARE(item.JobName, u"Nightly"_s);
            QCOMPARE(item.Message, u"Transfer error detected"_s);
            QCOMPARE(item.LogType, u"ERROR"_s);
        }
        QVERIFY(received->failures.isEmpty());
        // The callbacks must come from one thread, and not from the one that started the run. The
        // row without output has no callback at all, hence at most one instead of exactly one.
        QVERIFY(!received->threads.contains(QThread::currentThread()));
        QVERIFY(received->threads.size() <= 1);
    }

    // The last callbacks have returned when the result arrives, however slow they are.
    void DeliversEveryLineBeforeTheResult() {
        WriteFake("i=1\nwhile [ $i -le 3000 ]; do echo \"New File $i\"; i=$((i+1)); done\n"
                  "exit 3");
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        // Atomic because the callback writes it on the reading thread and the test reads it here.
        // Only the latest count is kept, which is enough to show that the last report has been
        // handled.
        std::atomic<int> seen = 0;
        TaskProbe<RobocopyRunner::RunOutcome> probe(
            runner.RunJobAsync(job,
                               [&seen](const ProgressReport& report) {
                                   // Sleeps 20 ms at every 500th report, six times in 3000 lines,
                                   // so the callbacks fall behind a script that is already done. A
                                   // result that did not wait for them would show a smaller count
                                   // below.
                                   QThread::usleep(report.ProcessedFiles % 500 == 0 ? 20000 : 0);
                                   seen = static_cast<int>(report.ProcessedFiles);
                               },
                               {}, {}));
        // The count is compared as soon as the result is there, with no further waiting, as that
        // order is the point of the test.
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 20000);
        QCOMPARE(probe.Value().Value(), 3);
        QCOMPARE(seen.load(), 3000);
    }

    // The argument string is split by the Windows rules: no shell, folders with spaces intact.
    void PassesTheFoldersAsSingleArguments() {
        // Each argument is printed between angle brackets on a line of its own, so the reports
        // show exactly where one ends and the next begins.
        WriteFake("for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done");
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        // A shell would expand $HOME and run the part after the semicolon. Arriving unchanged
        // shows that none stands between the runner and the program.
        job.SetSourcePath(u"/srv/my files/$HOME; echo x"_s);
        job.SetDestinationPath(u"/mnt/backup copy/"_s);
        job.SetExtraOptions(u"/E /XD \"node modules\""_s);
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 10000);

        QCOMPARE(received->counted,
                 (QStringList{u"</srv/my files/$HOME; echo x>"_s, u"</mnt/backup copy>"_s,
                              u"</E>"_s, u"</XD>"_s, u"<node modules>"_s, u"</NP>"_s, u"</NJH>"_s,
                              u"</NJS>"_s, u"</TEE>"_s}));
    }

    void ReportsWhyRobocopyDidNotStart_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("reason");

        QTest::newRow("missing") << false << u"No such file or directory"_s;
        // The script itself may be executed, but the interpreter named in its first line may not.
        // The start therefore fails with another error than for a missing file.
        QTest::newRow("its interpreter may not be run") << true << u"Permission denied"_s;
    }

    void ReportsWhyRobocopyDidNotStart() {
        QFETCH(bool, present);
        QFETCH(QString, reason);
        if (present) {
            QFile interpreter(Path(u"interpreter"_s));
            // Opening the file creates it without permission to execute, which is all this row
            // needs; its content does not matter.
            QVERIFY(interpreter.open(QIODevice::WriteOnly));
            interpreter.close();
            QFile script(Path(u"robocopy"_s));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!" + Path(u"interpreter"_s).toUtf8() + "\n");
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 10000);

        QVERIFY(probe.Succeeded());
        QCOMPARE(probe.Value(), -1);
        QCOMPARE(received->failures.size(), 1);
        QVERIFY2(received->failures[0].contains(reason), qPrintable(received->failures[0]));
        // The flag separates a program that could not be started from one that ran and was then
        // killed, since both give -1.
        QCOMPARE(received->started, QList<bool>{false});
    }

    void ReportsWhyRobocopyDidNotEndByItself_data() {
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QString>("reason");

        QTest::newRow("killed") << QByteArray("KILL") << u"Killed (signal 9)"_s;
        QTest::newRow("asked to end by someone else")
            << QByteArray("TERM") << u"Terminated (signal 15)"_s;
    }

    void ReportsWhyRobocopyDidNotEndByItself() {
        QFETCH(QByteArray, signal);
        QFETCH(QString, reason);
        // The script sends the signal to itself through $$, its own pid. It is gone before the
        // last echo, so only the line before the signal may be reported.
        WriteFake("echo before\nkill -" + signal + " $$\necho after");
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 10000);

        QCOMPARE(probe.Value(), -1);
        QCOMPARE(received->counted, QStringList{u"before"_s});
        // A process ended by a signal has no exit code of its own, so the result is -1 and the
        // reason names the signal. This holds for SIGTERM too when the run was not cancelled.
        QCOMPARE(received->failures, QStringList{reason});
        QCOMPARE(received->started, QList<bool>{true});
    }

    void EndsWithRobocopyWhenADescendantKeepsTheOutput_data() {
        QTest::addColumn<QByteArray>("command");

        QTest::newRow("holding the output") << QByteArray("sleep 300");
        // This one keeps filling the pipe, so a reader that goes on until nothing is left would
        // not come to an end either.
        QTest::newRow("writing on") << QByteArray("while :; do echo more; done");
    }

    // A process that robocopy started and left running keeps the output open; the run still
    // ends with robocopy and delivers what robocopy wrote.
    void EndsWithRobocopyWhenADescendantKeepsTheOutput() {
        QFETCH(QByteArray, command);
        const QByteArray pidFile = Path(u"descendant.pid"_s).toUtf8();
        // The pid is written before the line that the test waits for, so the file is complete once
        // that line has been reported.
        WriteFake(command + " &\necho $! > '" + pidFile + "'\necho started\nexit 2");
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->HasCounted(u"started"_s), 10000);
        const qint64 descendant = ReadPid(QString::fromUtf8(pidFile));
        // Ends the descendant on every way out, including a failed check, which returns from the
        // function at once. Otherwise it would run on after the test.
        const auto endDescendant = qScopeGuard([descendant] {
            // The pid is 0 when the file could not be read, and kill with 0 would signal the
            // test's own process group.
            if (descendant > 0) {
                ::kill(static_cast<pid_t>(descendant), SIGKILL);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 10000);

        // The 2 is the script's own exit code; the descendant is still running at this point.
        QCOMPARE(probe.Value(), 2);
        // How many of these lines get in before robocopy ends is a matter of timing, so they are
        // taken out before the comparison.
        received->counted.removeAll(u"more"_s);
        QCOMPARE(received->counted, QStringList{u"started"_s});
        QVERIFY(received->failures.isEmpty());
    }

    // robocopy holds its output pipe only as its standard output: a copy of either end would
    // keep the output open after robocopy, and it gets nothing else of the run's either.
    void GivesRobocopyItsOutputPipeOnlyAsStandardOutput() {
        // Both ends of a pipe show the same link text under /proc, so comparing with descriptor 1
        // finds a copy of either. The loop skips 0 to 2 and also reports a pidfd. The closing line
        // proves that the script ran to its end, so an empty list cannot pass as a good result.
        WriteFake(
            "out=$(readlink /proc/$$/fd/1)\n"
            "for f in /proc/$$/fd/*; do\n"
            "  [ \"${f##*/}\" -gt 2 ] || continue\n"
            "  case \"$(readlink \"$f\")\" in \"$out\" | *pidfd*) echo \"leaked ${f##*/}\";; esac\n"
            "done\n"
            "echo checked");
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 10000);

        QCOMPARE(received->counted, QStringList{u"checked"_s});
    }

    void CancelEndsTheWholeTree_data() {
        QTest::addColumn<QByteArray>("prologue");

        QTest::newRow("a tree that ends when asked") << QByteArray();
        // An ignored signal stays ignored in the programs that a shell starts, so the sleep
        // disregards SIGTERM as well and both processes need a stronger signal.
        QTest::newRow("a tree that ignores the request") << QByteArray("trap '' TERM");
    }

    // robocopy and a process it started are both gone after a cancel; the result comes at once.
    void CancelEndsTheWholeTree() {
        QFETCH(QByteArray, prologue);
        const QByteArray dir = _dir->path().toUtf8();
        // Both pids are on disk before the line that the test waits for. The wait keeps the script
        // alive beside its child, so there are two processes to end.
        WriteFake(prologue + "\necho $$ > '" + dir + "/robocopy.pid'\nsleep 300 &\necho $! > '" +
                  dir + "/grandchild.pid'\necho started\nwait\nexit 1");
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        auto received = std::make_shared<Received>();
        CancellationSource source;

        TaskProbe<int> probe = Start(runner, job, received, source.Token());
        QTRY_VERIFY_WITH_TIMEOUT(received->HasCounted(u"started"_s), 10000);
        const qint64 robocopy = ReadPid(Path(u"robocopy.pid"_s));
        const qint64 grandchild = ReadPid(Path(u"grandchild.pid"_s));
        // Both must be seen alive first. Otherwise the check at the end would also pass if they
        // had never run.
        QVERIFY(TestProcesses::IsAlive(robocopy));
        QVERIFY(TestProcesses::IsAlive(grandchild));

        source.Cancel();
        // The limit is shorter than the one for the processes below, because the result must not
        // depend on how long a stubborn tree takes to go.
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 2000);
        QCOMPARE(probe.Value(), -1);
        // The caller asked for this end, so no reason is recorded although the result is -1.
        QVERIFY(received->failures.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            !TestProcesses::IsAlive(robocopy) && !TestProcesses::IsAlive(grandchild), 15000);
    }

    // The runner ends the runs it leaves behind, however they treat the request, and joins
    // their reading threads: nothing of them is left once it is gone.
    void DestroyingTheRunnerEndsItsRuns() {
        const QByteArray dir = _dir->path().toUtf8();
        // The script ignores SIGTERM and prints a line about every 10 ms, so callbacks are still
        // coming in when the runner is destroyed.
        WriteFake("trap '' TERM\necho $$ > '" + dir + "/robocopy.pid'\nsleep 300 &\necho $! > '" +
                  dir + "/grandchild.pid'\nwhile :; do echo line; sleep 0.01; done");
        // Held by pointer so that the test can destroy it in the middle of a run.
        auto runner = std::make_unique<RobocopyRunner>(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(*runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->HasCounted(u"line"_s), 10000);
        const qint64 robocopy = ReadPid(Path(u"robocopy.pid"_s));
        const qint64 grandchild = ReadPid(Path(u"grandchild.pid"_s));

        runner.reset();
        // Checked without waiting: robocopy has to be gone by the time the destructor returns. Its
        // child gets up to two seconds more below.
        QVERIFY(!TestProcesses::IsAlive(robocopy));
        // Taken right after the destructor. The same count at the end shows that no callback came
        // in later.
        const qsizetype lines = [&] {
            std::lock_guard lock(received->mutex);
            return received->counted.size();
        }();
        // The task still completes after its runner is gone, so code that awaits it is not left
        // hanging.
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 2000);
        QCOMPARE(probe.Value(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(grandchild), 2000);
        std::lock_guard lock(received->mutex);
        QCOMPARE(received->counted.size(), lines);
    }

    void CancelBeforeTheStartRunsNothing() {
        // The script's only trace is a file, which shows whether it ran even if none of its output
        // was delivered.
        WriteFake("touch '" + Path(u"ran"_s).toUtf8() + "'");
        RobocopyRunner runner(_clock, "UTF-8", FakeRobocopy());
        JobConfig job;
        CancellationSource source;
        source.Cancel();
        auto received = std::make_shared<Received>();

        TaskProbe<int> probe = Start(runner, job, received, source.Token());
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 2000);
        QCOMPARE(probe.Value(), -1);
        // Gives a process started by mistake time to create its file; without the pause the check
        // could pass too early.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(Path(u"ran"_s)));
    }

    // The real engine on temporary trees: a copy, a re-run with nothing to do, and a missing
    // source whose two error lines become two entries.
    void RunsTheEngine() {
        QVERIFY(QDir(_dir->path()).mkpath(u"source/sub"_s));
        for (const QString& name : {u"source/a.txt"_s, u"source/sub/b.txt"_s}) {
            QFile file(Path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("content of " + name.toUtf8());
        }
        RobocopyRunner runner(_clock, RobocopyRunner::GetSystemConsoleEncoding(), Engine());
        JobConfig job;
        job.SetName(u"Engine"_s);
        job.SetSourcePath(Path(u"source"_s));
        job.SetDestinationPath(Path(u"destination"_s));
        // No retries and no waiting between them, so that a failing copy ends at once and not
        // after robocopy's long default pauses.
        job.SetExtraOptions(u"/E /R:0 /W:0"_s);

        // The same job runs twice. In robocopy's exit codes 1 means that files were copied and 0
        // that there was nothing to do, so the second run must see the first one's copies as up to
        // date.
        for (const int expected : {1, 0}) {
            auto received = std::make_shared<Received>();
            TaskProbe<int> probe = Start(runner, job, received);
            QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 20000);
            QCOMPARE(probe.Value(), expected);
            QVERIFY(received->errors.isEmpty());
        }
        // The destination did not exist before, so this file also shows that the engine creates
        // the folder and its subfolder.
        QFile copied(Path(u"destination/sub/b.txt"_s));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("content of source/sub/b.txt"));

        job.SetSourcePath(Path(u"missing"_s));
        auto received = std::make_shared<Received>();
        TaskProbe<int> probe = Start(runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 20000);
        // 16 is robocopy's code for a fatal error in which nothing was copied. It still counts as
        // an exit code, not as a failed run.
        QCOMPARE(probe.Value(), 16);
        QCOMPARE(received->errors.size(), 2);
        QVERIFY(received->errors[0].FilePath.contains(u"ERROR 2 (0x00000002)"_s));
        QCOMPARE(received->errors[1].FilePath, u"The system cannot find the file specified."_s);
    }

    // A folder's name reaches the real engine whole, whatever it holds: the copy lands in the
    // destination, and no folder that a name looks like it names is touched. `{root}` stands
    // for the test's folder, so that a name can spell out a real folder beside it.
    void RunsTheEngineOverFoldersOfAnyName_data() {
        QTest::addColumn<QString>("name");

        QTest::newRow("quotes") << u"Music \"Live\""_s;
        QTest::newRow("quoted name") << u"\"quoted\""_s;
        QTest::newRow("trailing backslash") << u"ends with \\"_s;
        QTest::newRow("backslash before a quote") << u"a\\\"b"_s;
        QTest::newRow("blanks around") << u"  spaced  "_s;
        QTest::newRow("leading dash") << u"-rf"_s;
        QTest::newRow("switch inside") << u"x /MIR y"_s;
        // If the quotes in this name ended the argument, the engine would mirror photos onto
        // important, and /MIR would delete precious.txt there. The decoy gives such a run a source
        // that really exists.
        QTest::newRow("arguments of its own") << u"photos\" \"{root}/important\" /MIR \"x"_s;
    }

    void RunsTheEngineOverFoldersOfAnyName() {
        QFETCH(QString, name);
        // The inserted path contains slashes, so this name becomes several nested folders. The
        // code below creates the parents of each file for that reason.
        name.replace(u"{root}"_s, _dir->path());
        // Everything that exists before the run, as path and content. The same map is the base of
        // what is expected afterwards.
        const QMap<QString, QByteArray> before{
            {u"important/precious.txt"_s, "precious"},
            {u"photos/decoy.txt"_s, "decoy"},
            {name + u"/inside.txt"_s, "inside"},
        };
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QVERIFY(QDir(_dir->path()).mkpath(QFileInfo(Path(it.key())).path()));
            QVERIFY(TestFiles::WriteAll(Path(it.key()), it.value()));
        }
        RobocopyRunner runner(_clock, RobocopyRunner::GetSystemConsoleEncoding(), Engine());
        JobConfig job;
        job.SetName(u"Names"_s);
        job.SetSourcePath(Path(name));
        job.SetDestinationPath(Path(u"copy/"_s + name));
        job.SetExtraOptions(u"/E /R:0 /W:0"_s);

        auto received = std::make_shared<Received>();
        TaskProbe<int> probe = Start(runner, job, received);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 20000);

        QCOMPARE(probe.Value(), 1);
        QCOMPARE(FilePaths(received->errors), QStringList());
        QMap<QString, QByteArray> after;
        // Hidden and special files are listed too, so that anything put in a wrong place shows up.
        // Only files are compared; a stray empty folder would go unnoticed.
        QDirIterator files(_dir->path(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            after.insert(QDir(_dir->path()).relativeFilePath(path), TestFiles::ReadAll(path));
        }
        // Exactly one file may be added. Comparing the whole tree by path and content reveals a
        // deleted, changed or misplaced file as well as a missing copy.
        QMap<QString, QByteArray> expected = before;
        expected.insert(u"copy/"_s + name + u"/inside.txt"_s, "inside");
        QCOMPARE(after, expected);
    }

    // The output of a run is read in the locale's character set, so that an error line of a
    // system that does not use UTF-8 reaches the log as written.
    void ChoosesTheConsoleEncoding_data() {
        QTest::addColumn<QByteArray>("locale");
        // For a locale the system may lack: the locale definition and the character map it is
        // compiled from; empty for one every system has.
        QTest::addColumn<QByteArray>("definition");
        QTest::addColumn<QByteArray>("charmap");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("errorLine");

        const QString japanese =
            u"2026/06/04 16:19:32 エラー 5 (0x00000005) ファイルのコピー /データ/報告.txt"_s;
        QTest::newRow("UTF-8 locale") << QByteArray("C.UTF-8") << QByteArray() << QByteArray()
                                      << QByteArray("UTF-8") << japanese;
        // The character set of this locale is plain ASCII, which could not represent the Japanese
        // line. UTF-8 is expected instead; it reads ASCII the same way.
        QTest::newRow("C locale, plain ASCII")
            << QByteArray("C") << QByteArray() << QByteArray() << QByteArray("UTF-8") << japanese;
        QTest::newRow("POSIX locale") << QByteArray("POSIX") << QByteArray() << QByteArray()
                                      << QByteArray("UTF-8") << japanese;
        QTest::newRow("Latin-1 locale")
            << QByteArray("en_US.ISO-8859-1") << QByteArray("en_US") << QByteArray("ISO-8859-1")
            << QByteArray("ISO-8859-1")
            << u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File /données/Übersicht.txt"_s;
        QTest::newRow("EUC-JP locale") << QByteArray("ja_JP.EUC-JP") << QByteArray("ja_JP")
                                       << QByteArray("EUC-JP") << QByteArray("EUC-JP") << japanese;
    }

    void ChoosesTheConsoleEncoding() {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, definition);
        QFETCH(QByteArray, charmap);
        QFETCH(QByteArray, encoding);
        QFETCH(QString, errorLine);
        // The value is null when the variable is not set and empty when it is set to nothing,
        // which lets the guard restore either state.
        const QByteArray savedLocPath = qgetenv("LOCPATH");
        const auto restoreLocPath = qScopeGuard([&savedLocPath] {
            if (savedLocPath.isNull()) {
                qunsetenv("LOCPATH");
            } else {
                qputenv("LOCPATH", savedLocPath);
            }
        });
        if (!definition.isEmpty()) {
            // Compiled here, so that the test needs only the locale sources, not an installed
            // locale.
            const QString compiled = Path(QString::fromLatin1(locale));
            // The target is a path with slashes, so localedef writes a folder there instead of
            // adding to the system's archive. The folder bears the locale's name because glibc
            // looks for that name below LOCPATH. With -c it writes the result in spite of
            // warnings.
            TestProcesses::Run({u"localedef"_s, u"-c"_s, u"-i"_s, QString::fromLatin1(definition),
                                u"-f"_s, QString::fromLatin1(charmap), compiled});
            QVERIFY2(QFile::exists(compiled + u"/LC_CTYPE"_s), "localedef made no locale");
            // Has to be set before setlocale is called below, which is when the compiled locale is
            // looked up.
            qputenv("LOCPATH", _dir->path().toLocal8Bit());
        }
        QStringEncoder encoder(encoding.constData());
        QVERIFY(encoder.isValid());
        WriteFakeOutput(encoder(errorLine + u"\n"_s), 8);
        // No encoding is named here, and the locale is switched only further down. The run
        // therefore has to find out the encoding when it starts, not when the runner is created.
        RobocopyRunner runner(_clock, {}, FakeRobocopy());
        JobConfig job;
        auto received = std::make_shared<Received>();

        // Copied into a byte array because the returned text belongs to the C library and may be
        // overwritten by the next call to setlocale.
        const QByteArray saved = ::setlocale(LC_CTYPE, nullptr);
        QVERIFY(::setlocale(LC_CTYPE, locale.constData()) != nullptr);
        const QByteArray chosen = RobocopyRunner::GetSystemConsoleEncoding();
        // The locale applies to the whole process, so it is put back right after the start. What
        // the run needs from it must have been read by then, although the output is decoded later.
        TaskProbe<int> probe = Start(runner, job, received);
        ::setlocale(LC_CTYPE, saved.constData());

        // Compared only after the old locale is back, because a failing check leaves the function
        // and would otherwise carry the changed locale into later tests.
        QCOMPARE(chosen, encoding);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), 10000);
        QCOMPARE(probe.Value(), 8);
        // The line must match character for character, which fails if the bytes are decoded with
        // another character set than the one they were written in.
        QCOMPARE(FilePaths(received->errors), QStringList{errorLine});
    }
};

// Supplies the core application whose event loop the waiting macros run; no display is needed.
QTEST_GUILESS_MAIN(RobocopyRunnerTest)
#include "RobocopyRunnerTest.moc"
