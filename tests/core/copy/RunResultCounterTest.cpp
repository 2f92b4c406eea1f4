/*
 * Checks how the lines that robocopy prints become the numbers of a RunResult, and which of these
 * numbers the options make impossible to know. The options go in when a counter is built, the
 * lines follow one by one in printed order, and Finish() settles what is still open and gives the
 * result. Table rows supply options, lines and expected counts. Numbers that cannot be known are
 * expected as nullopt, not as 0.
 */
#include "core/copy/RunResultCounter.h"

#include "core/copy/RobocopyLineHandler.h"
#include "support/FakeClock.h"
#include "support/RunResults.h"

#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using RunResults::Counted;
using RunResults::CountsOf;
using namespace std::chrono_literals;

using Coverage = RunResultCounter::Coverage;

// QTest keeps table values in a QVariant, so addColumn and QFETCH need the type declared.
Q_DECLARE_METATYPE(RunResultCounter::Coverage)

namespace {

// True up to U+00FF: "ü" (0xFC) passes, "エ" (0x30A8) does not.
bool IsLatin1(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}

// Builds the copied counts by class, in the order new, newer, older, changed, other. Files(1, 1)
// is one new and one newer file; Files(0, 0, 0, 0, 1) is one of another class.
RunResult::CopiedFiles Files(qint64 isNew, qint64 newer = 0, qint64 older = 0, qint64 changed = 0,
                             qint64 other = 0) {
    return {isNew, newer, older, changed, other};
}

const QString Stamp = u"2026/06/04 16:19:32 "_s;

// Lays out a file line as robocopy does: the size stands right-justified in 8 columns between
// tabs, so "100" gets five spaces in front. A longer size is not cut.
QString FileLine(const QString& tag, const QString& size, const QString& name) {
    return u'\t' + tag + u"\t\t" + size.rightJustified(8) + u'\t' + name;
}

} // namespace

// QCOMPARE calls this to print both values when they differ. The text must come from qstrdup,
// because QTest frees it with delete[].
char* toString(const Coverage& coverage) {
    return qstrdup(QByteArray("copied " + QByteArray::number(coverage.Copied) + ", bytes " +
                              QByteArray::number(coverage.Bytes) + ", extra files " +
                              QByteArray::number(coverage.ExtraFiles) + ", extra folders " +
                              QByteArray::number(coverage.ExtraFolders) + ", failures " +
                              QByteArray::number(coverage.Failures) + ", by [" +
                              coverage.UncountedBy.join(u' ').toUtf8() + "]")
                       .constData());
}

class RunResultCounterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void DecidesFromTheOptions_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<Coverage>("expected");

        // A default Coverage stands for everything counted, with no switch to blame. The other
        // rows list copied files, bytes, extra files, extra folders and failures in this order,
        // then the switches that leave something out.
        const Coverage all;
        QTest::newRow("no options") << QString() << all;
        QTest::newRow("the default job's options")
            << u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /R:0 /W:0 /XJF /XJD /XD "
               u"\"System Volume Information\" \"$RECYCLE.BIN\""_s
            << all;
        // The lower-case switch is understood as well, and is reported in capitals.
        QTest::newRow("no file lines")
            << u"/MIR /nfl"_s << Coverage{false, false, false, true, true, {u"/NFL"_s}};
        QTest::newRow("no folder lines: only the extra folders")
            << u"/E /NDL"_s << Coverage{true, true, true, false, true, {u"/NDL"_s}};
        // Each switch that hides something is named, and failures are still counted because error
        // lines are printed regardless.
        QTest::newRow("neither") << u"/NDL /NFL"_s
                                 << Coverage{false, false, false,
                                             false, true,  {u"/NDL"_s, u"/NFL"_s}};
        // Without the class a line does not tell a new file from an extra one, so copies and
        // extras are both lost.
        QTest::newRow("no classes")
            << u"/NC"_s << Coverage{false, false, false, false, true, {u"/NC"_s}};
        QTest::newRow("no sizes") << u"/NS"_s
                                  << Coverage{true, false, true, true, true, {u"/NS"_s}};
        // Files are listed but not copied, so copies and bytes would be wrong; the extras listed
        // still count.
        QTest::newRow("list only")
            << u"/L /MIR"_s << Coverage{false, false, true, true, true, {u"/L"_s}};
        // /CREATE makes files of zero length, so the listed sizes are not bytes copied.
        QTest::newRow("empty files only")
            << u"/CREATE"_s << Coverage{true, false, true, true, true, {u"/CREATE"_s}};
        // /XX leaves out extras, even though /MIR would look for them. They are unknown then, not
        // zero.
        QTest::newRow("extras not looked for")
            << u"/MIR /XX"_s << Coverage{true, true, false, false, true, {u"/XX"_s}};
        // The flags lack D for data, so no content is copied. The switch is named together with
        // its flags.
        QTest::newRow("attributes only")
            << u"/COPY:AT"_s << Coverage{false, false, true, true, true, {u"/COPY:AT"_s}};
        // /COPYALL includes the data again and replaces the earlier /COPY:AT, which is therefore
        // not named either.
        QTest::newRow("the last copy switch wins") << u"/COPY:AT /COPYALL"_s << all;
        // /PURGE still deletes extras when nothing is copied, so these stay counted.
        QTest::newRow("nothing copied")
            << u"/NOCOPY /PURGE"_s << Coverage{false, false, true, true, true, {u"/NOCOPY"_s}};
        // The one row in which even the failures cannot be counted.
        QTest::newRow("output in UTF-16")
            << u"/UNICODE"_s << Coverage{false, false, false, false, false, {u"/UNICODE"_s}};
        // The quotes must be respected when the options are split: /NFL stands inside one folder
        // name, and the other name even begins with /NDL.
        QTest::newRow("a quoted folder name is no switch")
            << u"/E /XD \"My /NFL folder\" \"/NDL x\""_s << all;
    }

    void DecidesFromTheOptions() {
        QFETCH(QString, options);
        QFETCH(Coverage, expected);
        QCOMPARE(RunResultCounter::CoverageOf(options), expected);
    }

    // Output as the real robocopy and our engine print it, line by line.
    void CountsTheOutput_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<RunResult>("expected");

        const QString accessDenied = u"Access is denied."_s;
        const QString inUse =
            u"The process cannot access the file because it is being used by another process."_s;
        const QString waiting = u"Waiting 1 seconds... Retrying..."_s;
        const QString retryLimit = u"ERROR: RETRY LIMIT EXCEEDED."_s;
        const QString copyError = Stamp + u"ERROR 32 (0x00000020) Copying File C:\\src\\a.txt"_s;

        // The bytes add up to 1574164, where "1.5 m" is 1.5 * 1024 * 1024 = 1572864. The extra
        // file's 50 bytes are not copied and stay out, and the new folder is no copied file.
        QTest::newRow("a tree with every class")
            << u"/E"_s
            << QStringList{
                   u"\t                   4\tC:\\src\\"_s,
                   FileLine(u"    New File  "_s, u"100"_s, u"a.txt"_s),
                   FileLine(u"    Newer     "_s, u"300"_s, u"newer.txt"_s),
                   FileLine(u"    Older     "_s, u"400"_s, u"older.txt"_s),
                   FileLine(u"    Changed   "_s, u"500"_s, u"changed.txt"_s),
                   FileLine(u"  *EXTRA File "_s, u"50"_s, u"extra.txt"_s),
                   u"\t*EXTRA Dir        -1\tD:\\dst\\old\\"_s,
                   u"\t  New Dir          1\tC:\\src\\sub\\"_s,
                   FileLine(u"    New File  "_s, u"1.5 m"_s, u"c.dat"_s),
               }
            << Counted(Files(2, 1, 1, 1), 100 + 300 + 400 + 500 + 1572864, 1, 1, 0);
        // Capitals matter: "same" and "newer" are skipped files, while "Same" is a copied one and
        // gives the 20 bytes under "other". A mismatch counts neither as copied nor as extra.
        QTest::newRow("skipped files listed with /V are not copied")
            << u"/E /V"_s
            << QStringList{FileLine(u"    same      "_s, u"10"_s, u"s.txt"_s),
                           FileLine(u"    newer     "_s, u"10"_s, u"n.txt"_s),
                           FileLine(u"    Same      "_s, u"20"_s, u"t.txt"_s),
                           FileLine(u"  *MISMATCH   "_s, u"10"_s, u"m"_s)}
            << Counted(Files(0, 0, 0, 0, 1), 20, 0, 0, 0);
        // a.txt is listed twice and never copied, so both its entries must be taken back. What
        // remains is next.txt with 10 bytes, and one failure for the two errors.
        QTest::newRow("real robocopy: each attempt lists the file again, then the retries run out")
            << u"/R:1 /W:1"_s
            << QStringList{FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           copyError,
                           inUse,
                           waiting,
                           FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           copyError,
                           inUse,
                           QString(),
                           retryLimit,
                           QString(),
                           FileLine(u"    New File  "_s, u"10"_s, u"next.txt"_s)}
            << Counted(Files(1), 10, 0, 0, 1);
        // The second line for a.txt replaces the first. Counting both would give 3 files and 1660
        // bytes instead of 2 files and 825 + 10 = 835.
        QTest::newRow("real robocopy: the retry succeeds")
            << u"/R:1 /W:1"_s
            << QStringList{FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           copyError,
                           inUse,
                           waiting,
                           FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           FileLine(u"    New File  "_s, u"10"_s, u"next.txt"_s)}
            << Counted(Files(2), 835, 0, 0, 0);
        // a.txt is not listed again, so the line of the next file, with no further error, has to
        // stand as proof that the retry worked.
        QTest::newRow("engine: a successful retry prints nothing more")
            << u"/R:3 /W:0"_s
            << QStringList{FileLine(u"    Newer     "_s, u"825"_s, u"a.txt"_s), copyError, inUse,
                           waiting, FileLine(u"    New File  "_s, u"10"_s, u"next.txt"_s)}
            << Counted(Files(1, 1), 835, 0, 0, 0);
        // One first attempt and two retries print three errors for one file, which make a single
        // failure.
        QTest::newRow("engine: the retries run out")
            << u"/R:2 /W:0"_s
            << QStringList{FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           copyError,
                           inUse,
                           waiting,
                           copyError,
                           inUse,
                           waiting,
                           copyError,
                           inUse,
                           QString(),
                           retryLimit,
                           u"\t  New Dir          0\tC:\\src\\sub\\"_s}
            << Counted(Files(0), 0, 0, 0, 1);
        // No line follows that could settle the error, so Finish() has to do it: the 825 bytes are
        // taken back and one failure is counted.
        QTest::newRow("a failure at the very end")
            << QString()
            << QStringList{FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s), copyError, inUse}
            << Counted(Files(0), 0, 0, 0, 1);
        // The second error comes after the line of b.txt but names a.txt. Charging it to the
        // latest file would be wrong: a.txt loses its 825 bytes, and b.txt and c.txt keep 10 + 20
        // = 30.
        QTest::newRow("parallel copies: another file's line between two attempts")
            << u"/MT:8 /R:1 /W:30"_s
            << QStringList{FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           copyError,
                           inUse,
                           u"Waiting 30 seconds... Retrying..."_s,
                           FileLine(u"    New File  "_s, u"10"_s, u"b.txt"_s),
                           copyError,
                           inUse,
                           QString(),
                           retryLimit,
                           FileLine(u"    New File  "_s, u"20"_s, u"c.txt"_s)}
            << Counted(Files(2), 30, 0, 0, 1);
        // The error concerns a folder, so it adds a failure without taking back a file. The run
        // goes on, and b.txt counts as usual.
        QTest::newRow("a folder that cannot be read, without retries")
            << QString()
            << QStringList{u"\t                   2\tC:\\src\\"_s,
                           Stamp +
                               u"ERROR 5 (0x00000005) Accessing Destination Directory D:\\dst\\"_s,
                           accessDenied, u"\t  New Dir          1\tC:\\src\\sub\\"_s,
                           FileLine(u"    New File  "_s, u"10"_s, u"b.txt"_s)}
            << Counted(Files(1), 10, 0, 0, 1);
        // The file was found as an extra whether or not it could be deleted, so it counts as an
        // extra and as a failure.
        QTest::newRow("an extra file that cannot be deleted")
            << u"/MIR /R:0"_s
            << QStringList{FileLine(u"  *EXTRA File "_s, u"5"_s, u"x.txt"_s),
                           Stamp + u"ERROR 5 (0x00000005) Deleting Extra File D:\\dst\\x.txt"_s,
                           accessDenied,
                           QString(),
                           retryLimit,
                           FileLine(u"    New File  "_s, u"10"_s, u"b.txt"_s)}
            << Counted(Files(1), 10, 1, 0, 1);
        // The error is about deleting the source, after the copy was made. The file and its 10
        // bytes therefore stay counted beside the failure.
        QTest::newRow("a moved file whose source stays: copied and failed")
            << u"/MOV"_s
            << QStringList{FileLine(u"    New File  "_s, u"10"_s, u"a.txt"_s),
                           Stamp + u"ERROR 5 (0x00000005) Deleting Source File /src/a.txt"_s,
                           accessDenied}
            << Counted(Files(1), 10, 0, 0, 1);
        // This error has neither a time stamp nor a code, yet it counts. The help text after it
        // mentions retries and seconds but must not be taken for a waiting line.
        QTest::newRow("an invalid parameter")
            << QString()
            << QStringList{u"ERROR : Invalid Parameter #3 : \"/BAD\""_s, QString(),
                           u"       Simple Usage :: ROBOCOPY source destination /MIR"_s,
                           u"                /R:n :: number of Retries on failed copies: default 1 million."_s,
                           u"                /W:n :: Wait time between retries: default is 30 seconds."_s}
            << Counted(Files(0), 0, 0, 0, 1);
        // The words are translated, but the code in brackets is still there. Two errors about the
        // same file give one failure, and its two listings leave no copy.
        QTest::newRow("retries in Japanese count the entry once")
            << u"/R:1"_s
            << QStringList{FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           Stamp + u"エラー 32 (0x00000020) ファイルのコピー C:\\src\\a.txt"_s,
                           u"プロセスはファイルにアクセスできません。"_s,
                           u"1 秒待機しています... 再試行しています..."_s,
                           FileLine(u"    New File  "_s, u"825"_s, u"a.txt"_s),
                           Stamp + u"エラー 32 (0x00000020) ファイルのコピー C:\\src\\a.txt"_s,
                           u"プロセスはファイルにアクセスできません。"_s,
                           QString(),
                           u"エラー: 再試行の制限を超えました。"_s}
            << Counted(Files(0), 0, 0, 0, 1);
        // The comma makes the size unreadable. The total becomes unknown instead of 10, which
        // would be too low, while both files still count as copied.
        QTest::newRow("a size that cannot be read leaves the bytes uncounted")
            << QString()
            << QStringList{FileLine(u"    New File  "_s, u"1,234"_s, u"a.txt"_s),
                           FileLine(u"    New File  "_s, u"10"_s, u"b.txt"_s)}
            << Counted(Files(2), std::nullopt, 0, 0, 0);
        // With no file lines, the copy error has no entry to take back and still counts as a
        // failure.
        QTest::newRow("/NFL: failures and extra folders only")
            << u"/MIR /NFL"_s
            << QStringList{u"\t*EXTRA Dir        -1\tD:\\dst\\old\\"_s, copyError, accessDenied}
            << Counted(std::nullopt, std::nullopt, std::nullopt, 1, 1, {u"/NFL"_s});
        // No folder lines are printed, so the number of extra folders is unknown, not 0. The extra
        // file's 5 bytes are not added to the 10 copied.
        QTest::newRow("/NDL: files without the extra folders")
            << u"/MIR /NDL"_s
            << QStringList{FileLine(u"    New File  "_s, u"10"_s, u"a.txt"_s),
                           FileLine(u"  *EXTRA File "_s, u"5"_s, u"x.txt"_s)}
            << Counted(Files(1), 10, 1, std::nullopt, 0, {u"/NDL"_s});
    }

    // Every line is handed over as the runner hands it: ASCII as Latin-1, the rest in UTF-16;
    // and once more, all in UTF-8. Both give the same result, and the lines are counted as the
    // line handler counts its processed files.
    void CountsTheOutput() {
        QFETCH(QString, options);
        QFETCH(QStringList, lines);
        QFETCH(RunResult, expected);

        FakeClock clock;
        RunResultCounter counter(options, clock);
        RunResultCounter utf8Counter(options, clock);
        // Serves as a reference for the number of counted lines; its last two arguments stay empty
        // because nothing else of it is compared.
        RobocopyLineHandler handler(u"Job"_s, clock, std::make_shared<std::mutex>(), {}, {});
        for (const QString& line : lines) {
            // The view passed on does not own its text, so the bytes need a variable that lives
            // through the call.
            const QByteArray utf8 = line.toUtf8();
            utf8Counter.HandleLine(QUtf8StringView(utf8));
            if (IsLatin1(line)) {
                const QByteArray latin1 = line.toLatin1();
                counter.HandleLine(QLatin1StringView(latin1));
                handler.HandleLine(QLatin1StringView(latin1));
            } else {
                counter.HandleLine(line);
                handler.HandleLine(line);
            }
        }
        const RunResult result = counter.Finish();
        QCOMPARE(CountsOf(result), expected);
        // Compares the whole results, durations included, which is possible because both counters
        // share a clock that nobody advances here.
        QCOMPARE(utf8Counter.Finish(), result);
        // Both classes must recognise the same lines as entries, even those whose copy later
        // fails: a change to one of them alone shows up here.
        QCOMPARE(result.CountedLines, handler.ProcessedFiles());
    }

    void ShowsLiveCounts() {
        FakeClock clock;
        RunResultCounter counter(QString(), clock);
        counter.HandleLine(FileLine(u"    New File  "_s, u"10"_s, u"a.txt"_s));
        QCOMPARE(counter.CountedLines(), 1);
        // Not before the next line shows that no error is about it.
        QCOMPARE(counter.CopiedFiles(), 0);
        // The folder line raises the counted lines to 2, but not the copied files.
        counter.HandleLine(u"\t  New Dir          1\tC:\\src\\sub\\"_s);
        // A line of another kind is not counted, so the total stays at 2.
        counter.HandleLine(u"---"_s);
        QCOMPARE(counter.CountedLines(), 2);
        QCOMPARE(counter.CopiedFiles(), 1);
    }

    void MeasuresTheDurationOnTheClock() {
        FakeClock clock;
        // Time before the counter is built must not count: the result is 252.25 seconds, not
        // 257.25.
        clock.Advance(5s);
        RunResultCounter counter(QString(), clock);
        clock.Advance(4min + 12s + 250ms);
        QCOMPARE(counter.Finish().Duration, 4min + 12s + 250ms);
    }
};

QTEST_GUILESS_MAIN(RunResultCounterTest)
#include "RunResultCounterTest.moc"
