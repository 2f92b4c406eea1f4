/*
 * Checks how the last run of each job is stored as JSON text and kept in a runs file. The codec
 * tests compare exact bytes, round trips, tolerated oddities and refused texts; the history tests
 * then drive load, record and flush against a real temporary file and read it back through the
 * same codec. Fixed sample records and a fake clock make the expected texts and file names
 * constant. Expected offsets are written as +09:00, so the local zone has to be Tokyo before a
 * test runs.
 */
#include "core/store/RunHistory.h"

#include "core/store/JsonReadError.h"
#include "core/store/RunsJsonCodec.h"
#include "support/FakeClock.h"
#include "support/RunResults.h"
#include "support/TestFiles.h"
#include "support/TestTimeZone.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(RunRecord)

namespace {

// A QDateTime built without a zone is in local time, which is why the stored texts below carry
// +09:00.
QDateTime Local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Gives nearly each count a value of its own, so two members swapped by the codec show up in a
// comparison. Only the job, the number of new files and the exit code vary between tests.
RunRecord Record(const QString& jobId, qint64 newFiles, int exitCode = 1) {
    RunRecord record;
    record.JobId = jobId;
    // 1024LL keeps the product in 64 bits: 8 * 1024^4 is 8796093022208, far beyond a 32-bit int.
    record.Result = RunResults::Counted(RunResult::CopiedFiles{newFiles, 2, 3, 4, 5},
                                        8 * 1024LL * 1024 * 1024 * 1024, 6, 7, 8);
    record.Result.CountedLines = 1234;
    // Stored as whole milliseconds: 240000 + 12000 + 5 = 252005.
    record.Result.Duration = 4min + 12s + 5ms;
    record.ExitCode = exitCode;
    record.EndTime = Local(2025, 1, 31, 2, 0, 5);
    return record;
}

// A run whose counts are mostly unknown. The empty optionals must be stored as null and not as 0,
// while the one known count, 1 extra folder, stays a number. Duration and counted lines are left
// at their defaults and are stored as 0.
RunRecord NotCounted(const QString& jobId) {
    RunRecord record;
    record.JobId = jobId;
    record.Result = RunResults::Counted(std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt,
                                        {u"/NFL"_s, u"/UNICODE"_s});
    record.ExitCode = -1;
    record.EndTime = Local(2025, 7, 1, 23, 59, 59);
    return record;
}

// Gives each test its own empty directory and a clock standing at 2025-03-01 08:00. Declare it
// before the RunHistory that uses it, so that the clock and the directory outlive the history.
struct Fixture {
    Fixture()
        : clock(Local(2025, 3, 1, 8, 0)) {}

    QString RunsFile() const { return dir.filePath(u"runs.json"_s); }

    QTemporaryDir dir;
    FakeClock clock;
};

} // namespace

// QCOMPARE picks this up by argument-dependent lookup to print a record when a comparison fails,
// so it stands outside the unnamed namespace. QTest frees the returned text with delete[], which
// matches qstrdup; the inner text for the result is owned here and freed by the unique_ptr.
char* toString(const RunRecord& record) {
    std::unique_ptr<char[]> result(toString(record.Result));
    return qstrdup(QByteArray(record.JobId.toUtf8() + ": exit " +
                              QByteArray::number(record.ExitCode) + " at " +
                              record.EndTime.toString(Qt::ISODate).toUtf8() + ", " + result.get())
                       .constData());
}

class RunHistoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!TestTimeZone::Use("Asia/Tokyo")) {
            // A skip in initTestCase skips all the test functions, as the expected offsets hold in
            // no other zone.
            QSKIP("the local zone must be Asia/Tokyo, and on Windows only the machine's zone is");
        }
    }

    void WritesARecordExactly() {
        QCOMPARE(RunsJsonCodec::Write({Record(u"job-1"_s, 1)}),
                 R"([{"JobId":"job-1","EndTime":"2025-01-31T02:00:05+09:00","ExitCode":1,)"
                 R"("DurationMs":252005,"CountedLines":1234,"CopiedFiles":{"New":1,"Newer":2,)"
                 R"("Older":3,"Changed":4,"Other":5},"CopiedBytes":8796093022208,"ExtraFiles":6,)"
                 R"("ExtraFolders":7,"FailedEntries":8,"UncountedBy":[]}])"_ba);
        QCOMPARE(RunsJsonCodec::Write({NotCounted(u"job-2"_s)}),
                 R"([{"JobId":"job-2","EndTime":"2025-07-01T23:59:59+09:00","ExitCode":-1,)"
                 R"("DurationMs":0,"CountedLines":0,"CopiedFiles":null,"CopiedBytes":null,)"
                 R"("ExtraFiles":null,"ExtraFolders":1,"FailedEntries":null,)"
                 R"("UncountedBy":["/NFL","/UNICODE"]}])"_ba);
    }

    void RoundTrips() {
        // Covers an id with quotes and Japanese letters, and the largest qint64, which would lose
        // digits if a count passed through a double.
        const QList<RunRecord> records{Record(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, 1),
                                       NotCounted(u"毎晩 \"写真\""_s),
                                       Record(u"job-3"_s, std::numeric_limits<qint64>::max())};
        QCOMPARE(RunsJsonCodec::Read(RunsJsonCodec::Write(records)), records);
        QCOMPARE(RunsJsonCodec::Read(RunsJsonCodec::Write({})), QList<RunRecord>());
    }

    void ReadsWhatItCanUse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<RunRecord>>("expected");

        // Only these two members are in the stored text, so the comparison also proves that the
        // absent ones keep the defaults of a new RunRecord.
        RunRecord sparse;
        sparse.JobId = u"a"_s;
        sparse.Result.CopiedBytes = 5;
        QTest::newRow("null file") << "null"_ba << QList<RunRecord>();
        // A record with a missing or null JobId is dropped without an error, as are null elements,
        // so nothing is left of this array.
        QTest::newRow("null elements and records without a job") << R"([null,{"ExitCode":3},)"
                                                                    R"({"JobId":null},null])"_ba
                                                                 << QList<RunRecord>();
        QTest::newRow("missing and unknown members")
            << R"([{"Future":{"x":[1]},"JobId":"a","CopiedBytes":5}])"_ba
            << QList<RunRecord>{sparse};
    }

    void ReadsWhatItCanUse() {
        QFETCH(QByteArray, text);
        QFETCH(QList<RunRecord>, expected);
        QCOMPARE(RunsJsonCodec::Read(text), expected);
    }

    void RefusesUnreadableText_data() {
        QTest::addColumn<QByteArray>("text");
        // Cuts off the last five characters, so the text ends right after the name UncountedBy.
        QTest::newRow("truncated") << RunsJsonCodec::Write({Record(u"a"_s, 1)}).chopped(5);
        QTest::newRow("not an array") << R"({"JobId":"a"})"_ba;
        QTest::newRow("count as text") << R"([{"JobId":"a","CopiedBytes":"12"}])"_ba;
        QTest::newRow("fraction") << R"([{"JobId":"a","DurationMs":1.5}])"_ba;
        // One more than the largest qint64, 9223372036854775807, which RoundTrips accepts. It must
        // be refused, not wrapped or rounded.
        QTest::newRow("beyond 64 bits")
            << R"([{"JobId":"a","CountedLines":9223372036854775808}])"_ba;
        QTest::newRow("copied files as a number") << R"([{"JobId":"a","CopiedFiles":3}])"_ba;
    }

    void RefusesUnreadableText() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(JsonReadError, RunsJsonCodec::Read(text));
    }

    void LoadsNothingWithoutAFile() {
        Fixture f;
        RunHistory history(f.RunsFile(), f.clock);
        // LoadAsync yields the path an unreadable file was moved to, so an empty optional means
        // nothing had to be moved. A missing file counts as that case, and loading must not create
        // one.
        QVERIFY(!QCoro::waitFor(history.LoadAsync()));
        QVERIFY(history.Records().isEmpty());
        QVERIFY(!history.LastRun(u"a"_s));
        QVERIFY(!QFile::exists(f.RunsFile()));
    }

    // The app starts without its runs: an unreadable file is moved aside before anything is
    // written, and the next record starts a new one.
    void KeepsAnUnreadableFileAside() {
        Fixture f;
        QVERIFY(TestFiles::WriteAll(f.RunsFile(), "[{\"JobId\":"_ba));
        RunHistory history(f.RunsFile(), f.clock);

        // The suffix is the fixture's clock time, 2025-03-01 08:00:00.
        const QString kept = f.RunsFile() + u".unreadable-20250301-080000"_s;
        QCOMPARE(QCoro::waitFor(history.LoadAsync()), std::optional(kept));
        QVERIFY(history.Records().isEmpty());
        QCOMPARE(TestFiles::ReadAll(kept), "[{\"JobId\":"_ba);
        QVERIFY(!QFile::exists(f.RunsFile()));

        history.Record(Record(u"a"_s, 1));
        QCoro::waitFor(history.FlushAsync());
        QCOMPARE(RunsJsonCodec::Read(TestFiles::ReadAll(f.RunsFile())),
                 QList<RunRecord>{Record(u"a"_s, 1)});
        // The new runs file must leave the kept bytes as they were.
        QCOMPARE(TestFiles::ReadAll(kept), "[{\"JobId\":"_ba);
    }

    void RecordsAndReloads() {
        Fixture f;
        {
            RunHistory history(f.RunsFile(), f.clock);
            QCoro::waitFor(history.LoadAsync());
            history.Record(Record(u"a"_s, 1));
            history.Record(NotCounted(u"b"_s));
            // Replaces the first record of job a, so three calls leave two records. Exit code 8
            // and the count of 2 tell the newer one from the older.
            history.Record(Record(u"a"_s, 2, 8));
            QCOMPARE(history.LastRun(u"a"_s), std::optional(Record(u"a"_s, 2, 8)));
            QCoro::waitFor(history.FlushAsync());
        }
        // No temporary file may stay behind once the flush has finished.
        QVERIFY(QDir(f.dir.path()).entryList({u"*.tmp"_s}, QDir::Files).isEmpty());
        RunHistory reloaded(f.RunsFile(), f.clock);
        QVERIFY(!QCoro::waitFor(reloaded.LoadAsync()));
        QCOMPARE(reloaded.Records().size(), 2);
        QCOMPARE(reloaded.LastRun(u"a"_s), std::optional(Record(u"a"_s, 2, 8)));
        QCOMPARE(reloaded.LastRun(u"b"_s), std::optional(NotCounted(u"b"_s)));
    }

    // A run recorded while the file is being read is newer than the stored one of its job; the
    // write waits for the load, so it keeps the other jobs' records too.
    void ARecordDuringTheLoadWins() {
        Fixture f;
        QVERIFY(TestFiles::WriteAll(f.RunsFile(),
                                    RunsJsonCodec::Write({Record(u"a"_s, 1), Record(u"b"_s, 1)})));
        RunHistory history(f.RunsFile(), f.clock);
        // The task is held without waiting for it, so the next Record call comes before the load's
        // end has been awaited. It is moved into waitFor because a QCoro task can't be copied.
        QCoro::Task<std::optional<QString>> load = history.LoadAsync();
        history.Record(Record(u"a"_s, 9));
        QCoro::waitFor(std::move(load));
        QCoro::waitFor(history.FlushAsync());

        QCOMPARE(history.LastRun(u"a"_s), std::optional(Record(u"a"_s, 9)));
        QCOMPARE(history.LastRun(u"b"_s), std::optional(Record(u"b"_s, 1)));
        // The extra parentheses keep the list one macro argument, since braces don't shield commas
        // from the preprocessor. Job a keeps its place before b although its record was replaced.
        QCOMPARE(RunsJsonCodec::Read(TestFiles::ReadAll(f.RunsFile())),
                 (QList<RunRecord>{Record(u"a"_s, 9), Record(u"b"_s, 1)}));
    }

    // Neither loads nor flushes: the record alone must start a write, and destroying the history
    // must not cancel it.
    void AWriteOutlivesTheHistory() {
        Fixture f;
        {
            RunHistory history(f.RunsFile(), f.clock);
            history.Record(Record(u"a"_s, 1));
        }
        // Runs the event loop while it polls, as nothing is left to wait on. The file is read as
        // soon as it exists, so it has to appear with its whole content.
        QTRY_VERIFY(QFile::exists(f.RunsFile()));
        QCOMPARE(RunsJsonCodec::Read(TestFiles::ReadAll(f.RunsFile())),
                 QList<RunRecord>{Record(u"a"_s, 1)});
    }
};

QTEST_GUILESS_MAIN(RunHistoryTest)
#include "RunHistoryTest.moc"
