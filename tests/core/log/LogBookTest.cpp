/*
 * Exercises a log book that keeps entries in memory, shows them sorted in a second model, and
 * saves them to a JSON file some time after the last change. Entries arrive in batches or through
 * AddLog from any thread, are cut to a cap, and then appear in the view, the stored file and the
 * CSV export. Time is a fake clock that moves only when a test advances it, while file work
 * finishes in real time; tests therefore advance the clock first and then wait with the event loop
 * running. Loading, flushing, retries and destruction in the middle of work are checked against
 * the file on disk.
 */
#include "core/log/LogBook.h"

#include "core/async/Dispatcher.h"
#include "core/async/WorkerPool.h"
#include "core/model/AppSettings.h"
#include "core/store/DataService.h"
#include "core/store/LogsJsonCodec.h"
#include "support/FakeClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using TestFiles::ReadAll;
using TestFiles::WriteAll;

// The fake clock begins here too, so times in file names and entries can be written out as
// constants.
const QDateTime Start(QDate(2025, 3, 1), QTime(8, 0));

// Entry `n` of a test log: its message names it, its time is `n` seconds after Start.
ErrorLogItem Numbered(int n) {
    ErrorLogItem entry(Start.addSecs(n));
    entry.JobName = u"Job"_s;
    entry.FilePath = u"-"_s;
    entry.Message = u"entry %1"_s.arg(n);
    entry.LogType = ErrorLogItem::LogTypeInfo();
    return entry;
}

// Covers from up to but not including from + count: Range(10, 5) gives entries 10 to 14.
QList<ErrorLogItem> Range(int from, int count) {
    QList<ErrorLogItem> entries;
    for (int n = from; n < from + count; ++n) {
        entries.append(Numbered(n));
    }
    return entries;
}

// Number of entries in a stored log; -1 when the file is missing or unreadable.
int StoredCount(const QString& path) {
    // Keeps a missing file apart from a stored empty log, which counts 0.
    if (!QFile::exists(path)) {
        return -1;
    }
    try {
        // Read can fail in two ways, by an empty optional or by an exception. Both become -1, so a
        // polling QTRY_COMPARE simply tries again.
        const auto entries = LogsJsonCodec::Read(ReadAll(path), Start);
        return entries ? static_cast<int>(entries->size()) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

QStringList Messages(const QList<ErrorLogItem>& entries) {
    QStringList messages;
    for (const ErrorLogItem& entry : entries) {
        messages.append(entry.Message);
    }
    return messages;
}

// Messages in the order of appending, unlike ViewSnapshot, which is sorted with the newest first.
QStringList SourceMessages(LogBook& book) {
    return Messages(book.SourceLogs()->Snapshot());
}

QStringList RangeMessages(int from, int count) {
    return Messages(Range(from, count));
}

// A log book over a temporary data folder and a fake clock, with both of its models checked
// by QAbstractItemModelTester throughout.
struct Fixture {
    Fixture() {
        settings.SetMaxLogCount(100);
        // The cap is handed over as a function that reads the settings, so a test can change it
        // after the book is made.
        book = std::make_unique<LogBook>(
            logsFile, [this] { return settings.EffectiveMaxLogCount(); }, clock);
        sourceTester = std::make_unique<QAbstractItemModelTester>(
            book->SourceLogs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        viewTester = std::make_unique<QAbstractItemModelTester>(
            book->ErrorLogs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    ~Fixture() {
        // The testers watch models that belong to the book, so they go before it. The book goes
        // before the clock and the settings it refers to.
        viewTester.reset();
        sourceTester.reset();
        book.reset();
        // Lets the cancelled waits of the book's debouncer end before the clock goes.
        QCoreApplication::processEvents();
    }

    // Members are built in this order: logsFile needs dir, and the book needs logsFile, settings
    // and clock.
    QTemporaryDir dir;
    const QString logsFile = dir.filePath(u"logs.json"_s);
    AppSettings settings;
    FakeClock clock{Start};
    std::unique_ptr<LogBook> book;
    std::unique_ptr<QAbstractItemModelTester> sourceTester;
    std::unique_ptr<QAbstractItemModelTester> viewTester;
};

} // namespace

class LogBookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void AppendKeepsTheNewestWithinTheCap_data() {
        QTest::addColumn<int>("maxLogCount");
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("firstKept");
        QTest::addColumn<int>("kept");
        // The last two columns are the first entry left and how many are left. Here 50 + 10 = 60
        // stays under 100, so entry 0 survives.
        QTest::newRow("below the cap") << 100 << 50 << 10 << 0 << 60;
        QTest::newRow("one past the cap drops the oldest") << 100 << 100 << 1 << 1 << 100;
        QTest::newRow("a batch of 30 drops the 30 oldest") << 100 << 100 << 30 << 30 << 100;
        // 20 + 150 = 170 entries against a cap of 100: the first 70 go, which includes 50 of the
        // batch itself.
        QTest::newRow("a batch larger than the cap") << 100 << 20 << 150 << 70 << 100;
        QTest::newRow("zero means 5000") << 0 << 5000 << 1 << 1 << 5000;
        // 4990 + 20 = 5010 against the fallback of 5000, so 10 entries go.
        QTest::newRow("negative means 5000") << -7 << 4990 << 20 << 10 << 5000;
    }
    void AppendKeepsTheNewestWithinTheCap() {
        QFETCH(int, maxLogCount);
        QFETCH(int, initial);
        QFETCH(int, batch);
        QFETCH(int, firstKept);
        QFETCH(int, kept);
        Fixture f;
        f.settings.SetMaxLogCount(maxLogCount);
        f.book->AppendBatch(Range(0, initial));

        // The spies are attached after the first batch, so they count the signals of the second
        // one alone.
        QSignalSpy inserted(f.book->SourceLogs(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(f.book->SourceLogs(), &QAbstractItemModel::rowsRemoved);
        f.book->AppendBatch(Range(initial, batch));

        QCOMPARE(SourceMessages(*f.book), RangeMessages(firstKept, kept));
        // A batch is announced as one insertion, and what it pushes out as one removal. A signal
        // for each entry would make attached views update once per entry.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), firstKept > 0 ? 1 : 0);
        QCOMPARE(f.book->ErrorLogs()->rowCount(), kept);
    }

    void ViewIsNewestFirstWhateverTheAppendOrder() {
        Fixture f;
        // Appended out of time order on purpose, so sorting by time and order of arrival give
        // different results.
        QList<ErrorLogItem> shuffled{Numbered(5), Numbered(1), Numbered(9), Numbered(3)};
        f.book->AppendBatch(shuffled);
        f.book->AppendBatch({Numbered(7), Numbered(0)});

        QCOMPARE(Messages(f.book->ViewSnapshot()),
                 (QStringList{u"entry 9"_s, u"entry 7"_s, u"entry 5"_s, u"entry 3"_s, u"entry 1"_s,
                              u"entry 0"_s}));
        const QModelIndex top = f.book->ErrorLogs()->index(0, int(LogListModel::Column::Message));
        QCOMPARE(top.data().toString(), u"entry 9"_s);

        // The cap drops the first appended entries, whatever their time.
        f.settings.SetMaxLogCount(3);
        // Arrival order is 5, 1, 9, 3, 7, 0. The last three stay, so entry 9 goes although it is
        // the latest by time, and the view sorts the rest to 7, 3, 0.
        f.book->ApplyCap();
        QCOMPARE(Messages(f.book->ViewSnapshot()),
                 (QStringList{u"entry 7"_s, u"entry 3"_s, u"entry 0"_s}));
    }

    void EntriesOfOneMomentShowTheLastAppendedFirst_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("one batch") << u"batch"_s;
        QTest::newRow("one at a time") << u"single"_s;
        QTest::newRow("through AddLog") << u"AddLog"_s;
        QTest::newRow("after loaded ones") << u"load"_s;
    }

    // Of entries made in the same millisecond, the grid and the CSV export show the last
    // appended first, as they show later entries first.
    void EntriesOfOneMomentShowTheLastAppendedFirst() {
        QFETCH(QString, how);
        Fixture f;
        // Each of these entries has the time Start, which leaves the order of appending as the one
        // thing to sort them by.
        const auto entry = [](const QString& message) {
            ErrorLogItem item(Start);
            item.JobName = u"Job"_s;
            item.FilePath = u"-"_s;
            item.Message = message;
            item.LogType = ErrorLogItem::LogTypeInfo();
            return item;
        };
        const QStringList appended{u"queued"_s, u"started"_s, u"error"_s, u"finished"_s};
        // Entry 1 is one second later than the others, so it must stay on top although it was
        // appended first. The load case takes it from the file instead.
        if (how != u"load") {
            f.book->AppendBatch({Numbered(1)});
        }
        if (how == u"batch") {
            QList<ErrorLogItem> batch;
            for (const QString& message : appended) {
                batch.append(entry(message));
            }
            f.book->AppendBatch(batch);
        } else if (how == u"single") {
            for (const QString& message : appended) {
                f.book->AppendBatch({entry(message)});
            }
        } else if (how == u"AddLog") {
            for (const QString& message : appended) {
                // AddLog stamps the entry from the clock, which stands still here, so these four
                // also share one moment.
                f.book->AddLog(u"Job"_s, u"-"_s, message, ErrorLogItem::LogTypeInfo());
            }
            // The entries reach the list through the event loop. Five are expected: entry 1 and
            // the four added here.
            QTRY_COMPARE(f.book->SourceLogs()->Count(), 5);
        } else {
            // Two of the equal entries come from the file and two are appended afterwards, so the
            // tie rule is checked across that border.
            QVERIFY(WriteAll(f.logsFile, LogsJsonCodec::Write({Numbered(1), entry(appended[0]),
                                                               entry(appended[1])})));
            QCoro::waitFor(f.book->LoadLogsAsync());
            f.book->AppendBatch({entry(appended[2])});
            f.book->AppendBatch({entry(appended[3])});
        }

        const QStringList expected{u"entry 1"_s, u"finished"_s, u"error"_s, u"started"_s,
                                   u"queued"_s};
        QCOMPARE(Messages(f.book->ViewSnapshot()), expected);
        QStringList shown;
        // Reads the cells of the view model as well, since a snapshot with the right order would
        // not prove that the grid shows it.
        for (int row = 0; row < f.book->ErrorLogs()->rowCount(); ++row) {
            shown.append(f.book->ErrorLogs()
                             ->index(row, int(LogListModel::Column::Message))
                             .data()
                             .toString());
        }
        QCOMPARE(shown, expected);
        const QString path = f.dir.filePath(u"export.csv"_s);
        const Result<> exported = QCoro::waitFor(f.book->ExportLogsToCsvAsync(path, QLocale::c()));
        QVERIFY2(exported, qPrintable(exported.Error()));
        QStringList exportedMessages;
        const QList<QByteArray> lines = ReadAll(path).split('\n');
        for (const QByteArray& line : lines.mid(1, expected.size())) {
            exportedMessages.append(QString::fromUtf8(line.split(',').at(3)).remove(u'"'));
        }
        QCOMPARE(exportedMessages, expected);

        // The cap drops the first appended of them.
        f.settings.SetMaxLogCount(3);
        f.book->ApplyCap();
        // Entry 1 and "queued" were appended first and go. The view shows the other three as
        // finished, error, started, which are items 1 to 3 of the expected list.
        QCOMPARE(Messages(f.book->ViewSnapshot()), expected.mid(1, 3));
    }

    void SourceModelShowsTheColumns() {
        Fixture f;
        ErrorLogItem entry(QDateTime(QDate(2025, 1, 31), QTime(2, 0, 5)));
        entry.LogType = u"ERROR"_s;
        entry.JobName = u"写真"_s;
        entry.Message = u"Failed\r\n(Manual)"_s;
        entry.FilePath = u"/data/a.txt"_s;
        f.book->AppendBatch({entry});

        const LogListModel& model = *f.book->SourceLogs();
        const auto cell = [&](LogListModel::Column column) {
            return model.index(0, int(column)).data().toString();
        };
        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(cell(LogListModel::Column::Timestamp), u"2025/01/31 02:00:05"_s);
        // The timestamp format is kept from cell to cell, but follows a change of the culture.
        const QLocale culture;
        QLocale::setDefault(QLocale(u"de_DE"_s));
        // The same entry now shows dots, so a cached format must be dropped when the default
        // locale changes.
        QCOMPARE(cell(LogListModel::Column::Timestamp), u"2025.01.31 02:00:05"_s);
        // The default locale belongs to the whole process, so it is put back before the later
        // checks and tests.
        QLocale::setDefault(culture);
        QCOMPARE(cell(LogListModel::Column::Timestamp), u"2025/01/31 02:00:05"_s);
        QCOMPARE(cell(LogListModel::Column::LogType), u"ERROR"_s);
        QCOMPARE(cell(LogListModel::Column::JobName), u"写真"_s);
        // The cell gives the message unchanged, line break included.
        QCOMPARE(cell(LogListModel::Column::Message), u"Failed\r\n(Manual)"_s);
        QCOMPARE(cell(LogListModel::Column::FilePath), u"/data/a.txt"_s);
        QCOMPARE(model.headerData(int(LogListModel::Column::Timestamp), Qt::Horizontal),
                 QVariant(u"Date/Time"_s));
        QCOMPARE(model.headerData(int(LogListModel::Column::FilePath), Qt::Horizontal),
                 QVariant(u"Target Path / Details"_s));
    }

    void LoweringTheCapTrimsAtOnceAndSavesLater() {
        Fixture f;
        f.book->AppendBatch(Range(0, 80));
        // Brings the file to 80 entries first, so that a later count of 80 means that nothing new
        // was written.
        QCoro::waitFor(f.book->FlushAsync());
        QCOMPARE(StoredCount(f.logsFile), 80);

        f.settings.SetMaxLogCount(25);
        // The list shrinks at once, from 80 to the last 25, entries 55 to 79. The file has to wait
        // for the save.
        f.book->ApplyCap();
        f.book->SaveLogs();
        QCOMPARE(SourceMessages(*f.book), RangeMessages(55, 25));

        // One millisecond short of the save delay of 500 ms, then exactly on it: this pins the
        // delay from both sides.
        f.clock.Advance(499ms);
        QCOMPARE(StoredCount(f.logsFile), 80);
        f.clock.Advance(1ms);
        QTRY_COMPARE(StoredCount(f.logsFile), 25);
    }

    void BurstOfAddLogFromWorkersGivesOneWriteAfterTheLast() {
        Fixture f;
        for (int i = 0; i < 10; ++i) {
            // The thread is joined at once, so AddLog has returned before the count is read. The
            // entry is still missing then: it joins the list on the main thread when events are
            // processed.
            std::thread([&f, i] {
                f.book->AddLog(u"Job"_s, u"-"_s, u"entry %1"_s.arg(i), u"INFO"_s);
            }).join();
            QCOMPARE(f.book->SourceLogs()->Count(), i);
            QCoreApplication::processEvents();
            QCOMPARE(f.book->SourceLogs()->Count(), i + 1);
            f.clock.Advance(10ms);
        }
        QCOMPARE(SourceMessages(*f.book), RangeMessages(0, 10));
        // The time is that of the AddLog call: entry 3 was added after three advances of 10 ms.
        QCOMPARE(f.book->SourceLogs()->At(3).Timestamp, Start.addMSecs(30));
        QCOMPARE(f.book->SourceLogs()->At(3).FilePath, u"-"_s);

        // The last AddLog ran at 90 ms; its save falls due at 590 ms.
        f.clock.Advance(489ms);
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(f.logsFile));
        // The loop left the clock at 100 ms, so the 489 ms led to 589 ms and this step reaches 590
        // ms.
        f.clock.Advance(1ms);
        QTRY_COMPARE(StoredCount(f.logsFile), 10);

        // With the file removed, a second write would bring it back and show itself. The short
        // real wait gives a worker time to do so.
        QVERIFY(QFile::remove(f.logsFile));
        f.clock.Advance(10s);
        QTest::qWait(50);
        QVERIFY(!QFile::exists(f.logsFile));
    }

    void AddLogAfterTheBookIsGoneIsDropped() {
        QTemporaryDir dir;
        const QString logsFile = dir.filePath(u"logs.json"_s);
        FakeClock clock{Start};
        auto book = std::make_unique<LogBook>(
            logsFile, [] { return 100; }, clock);
        book->AddLog(u"Job"_s, u"-"_s, u"late"_s, u"INFO"_s);
        // No events ran since AddLog, so its entry is still queued when the book goes and must not
        // touch the book that is gone.
        book.reset();
        // Posted after the entry, so the entry's turn has come once this has run.
        bool drained = false;
        Dispatcher::Ui().Post([&drained] { drained = true; });
        QTRY_VERIFY(drained);

        clock.Advance(10s);
        QTest::qWait(20);
        // A save that had been requested would be waiting on the clock here.
        QCOMPARE(clock.PendingDelays(), 0);
        QVERIFY(!QFile::exists(logsFile));
        QVERIFY(!QFile::exists(logsFile + u".tmp"_s));

        // The same request to a live book is made and saved: the drop above is not an accident.
        LogBook live(
            logsFile, [] { return 100; }, clock);
        live.AddLog(u"Job"_s, u"-"_s, u"kept"_s, u"INFO"_s);
        QTRY_COMPARE(live.SourceLogs()->Count(), 1);
        QCoro::waitFor(live.FlushAsync());
        QCOMPARE(StoredCount(logsFile), 1);
    }

    void SaveRequestedDuringAWriteWritesTheNewerListAfterIt() {
        Fixture f;
        f.book->AppendBatch(Range(0, 10));
        // Reaching the delay starts the write of 10 entries. The next batch asks for another save,
        // which falls due after a further 500 ms.
        f.clock.Advance(500ms);
        // The first write is under way: its snapshot of 10 entries was taken when it began.
        f.book->AppendBatch(Range(10, 5));
        f.clock.Advance(500ms);

        QTRY_COMPARE(StoredCount(f.logsFile), 15);
        // The count alone could hide a wrong mix, so the messages are compared too: the older
        // snapshot must not overwrite the newer one.
        QCOMPARE(Messages(*LogsJsonCodec::Read(ReadAll(f.logsFile), Start)), RangeMessages(0, 15));
        // The write goes through a temporary file, which must not be left behind.
        QVERIFY(!QFile::exists(f.logsFile + u".tmp"_s));
    }

    void FlushWritesAPendingSaveAtOnce() {
        Fixture f;
        f.book->AppendBatch(Range(0, 3));
        QCoro::waitFor(f.book->FlushAsync());
        QCOMPARE(StoredCount(f.logsFile), 3);
        QCOMPARE(ReadAll(f.logsFile), LogsJsonCodec::Write(Range(0, 3)));
    }

    void FailedSaveIsSilentAndTheNextOneWritesEverything() {
        Fixture f;
        // A folder where the file should be makes every write fail.
        QVERIFY(QDir(f.dir.path()).mkdir(u"logs.json"_s));
        f.book->AppendBatch(Range(0, 4));
        // The save retries on the book's clock before it gives up.
        const TaskProbe<> flushed(f.book->FlushAsync());
        // Each step moves the fake clock by one retry delay and then gives real time to the
        // worker. The limit of 100 steps turns an endless retry into a failed test.
        for (int step = 0; step < 100 && !flushed.IsDone(); ++step) {
            f.clock.Advance(DataService::MoveRetryDelay);
            QTest::qWait(10);
        }
        QVERIFY(flushed.IsDone());
        // The failed save takes nothing from the list, so the next write can hold all 4 + 1
        // entries.
        QCOMPARE(f.book->SourceLogs()->Count(), 4);

        QVERIFY(QDir(f.logsFile).removeRecursively());
        f.book->AppendBatch(Range(4, 1));
        QCoro::waitFor(f.book->FlushAsync());
        QCOMPARE(StoredCount(f.logsFile), 5);
    }

    void DestroyingTheBookDuringALoadEndsItUntouched() {
        Fixture f;
        QVERIFY(WriteAll(f.logsFile, LogsJsonCodec::Write(Range(0, 50))));
        TaskProbe<> loaded(f.book->LoadLogsAsync());
        // The load cannot finish before the event loop runs, so the book is destroyed below while
        // the load is under way.
        QVERIFY(!loaded.IsDone());
        f.viewTester.reset();
        f.sourceTester.reset();
        f.book.reset();
        // The waiting caller must not hang: the task ends as cancelled, without a result from the
        // destroyed book.
        QTRY_VERIFY(loaded.IsDone());
        QVERIFY(loaded.IsCanceled());
        // Lets a read that is still running finish and then delivers what it posted, so a late
        // access to the destroyed book would happen inside this test.
        WorkerPool::Shared().WaitForDone();
        QCoreApplication::processEvents();
    }

    void LoadKeepsTheNewestCapEntriesAndLeavesTheFile() {
        Fixture f;
        // Entries 1000 and 1001 are saved before the load, so no save is pending. Being in the
        // list before, they are replaced by what the file holds.
        f.book->AppendBatch(Range(1000, 2));
        QCoro::waitFor(f.book->FlushAsync());
        const QByteArray stored = LogsJsonCodec::Write(Range(0, 150));
        QVERIFY(WriteAll(f.logsFile, stored));

        QCoro::waitFor(f.book->LoadLogsAsync());

        // 150 stored entries against a cap of 100 leave entries 50 to 149.
        QCOMPARE(SourceMessages(*f.book), RangeMessages(50, 100));
        QCOMPARE(f.book->ViewSnapshot().first().Message, u"entry 149"_s);
        f.clock.Advance(10s);
        QTest::qWait(20);
        // Loading asks for no save, so the file keeps its 150 entries although the list holds
        // fewer.
        QCOMPARE(ReadAll(f.logsFile), stored);
    }

    void EntriesAddedDuringALoadFollowTheLoadedOnesAndAreSavedAfterIt() {
        Fixture f;
        QVERIFY(WriteAll(f.logsFile, LogsJsonCodec::Write(Range(0, 150))));
        TaskProbe<> loaded(f.book->LoadLogsAsync());
        QVERIFY(!loaded.IsDone());
        // A run logs while the file is still being read.
        f.book->AppendBatch(Range(1000, 3));
        // The delay of the save passes while the load is running. Writing now would replace the
        // 150 stored entries with 3.
        f.clock.Advance(1s);
        QTRY_VERIFY(loaded.IsDone());
        WorkerPool::Shared().WaitForDone();
        QCoreApplication::processEvents();

        // Within the cap of 100, the newest: the stored history, then the entries of the run.
        const QStringList expected = RangeMessages(53, 97) + RangeMessages(1000, 3);
        // 150 + 3 = 153 entries, 53 over the cap, so the stored ones from 53 to 149 remain, 97 in
        // number, followed by the 3 new ones.
        QCOMPARE(SourceMessages(*f.book), expected);
        QCOMPARE(f.book->ViewSnapshot().first().Message, u"entry 1002"_s);
        // Nothing was written while the history was not in the list; the save follows the load.
        QCOMPARE(StoredCount(f.logsFile), 150);
        // A full delay is counted from the end of the load, not from the append before it.
        f.clock.Advance(LogBook::SaveDelay);
        QTRY_COMPARE(StoredCount(f.logsFile), 100);
        QCOMPARE(Messages(*LogsJsonCodec::Read(ReadAll(f.logsFile), Start)), expected);
    }

    // The app exits while the log still loads: what was logged meanwhile is written with the
    // stored history.
    void AFlushDuringALoadWritesAfterIt() {
        Fixture f;
        QVERIFY(WriteAll(f.logsFile, LogsJsonCodec::Write(Range(0, 50))));
        TaskProbe<> loaded(f.book->LoadLogsAsync());
        QVERIFY(!loaded.IsDone());
        f.book->AppendBatch(Range(1000, 2));
        // Waiting for the flush alone must be enough: it lets the load finish first and then
        // writes 50 + 2 entries.
        QCoro::waitFor(f.book->FlushAsync());
        QVERIFY(loaded.IsDone());
        const QStringList expected = RangeMessages(0, 50) + RangeMessages(1000, 2);
        QCOMPARE(Messages(*LogsJsonCodec::Read(ReadAll(f.logsFile), Start)), expected);
    }

    // A save whose file cannot be replaced yet retries on the book's clock, not the system's.
    void ASaveRetriesOnTheBooksClock() {
        Fixture f;
        // A folder with something in it stands where the file belongs, so the finished temporary
        // file cannot be moved there.
        QVERIFY(QDir().mkpath(f.logsFile + u"/occupied"_s));
        f.book->AppendBatch(Range(0, 1));
        // The one pending delay is that of the save. The wait makes sure it is registered before
        // the clock moves on, as it would otherwise start from the later time.
        QTRY_COMPARE(f.clock.PendingDelays(), 1);
        f.clock.Advance(LogBook::SaveDelay);
        // The first move failed; the retry waits for the clock.
        QTRY_COMPARE(f.clock.PendingDelays(), 1);
        // The way is cleared before the clock moves, so the first retry can succeed.
        QVERIFY(QDir(f.logsFile).removeRecursively());
        f.clock.Advance(DataService::MoveRetryDelay);
        QTRY_COMPARE(StoredCount(f.logsFile), 1);
    }

    void LoadOfAnUnusableFileKeepsTheList_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("missing") << QByteArray() << false << false;
        // Valid JSON without a list in it: the entries in memory stay, and the file is not treated
        // as unreadable.
        QTest::newRow("null literal") << QByteArray("null") << true << false;
        QTest::newRow("empty") << QByteArray() << true << true;
        // Cutting the last 7 bytes removes the end of the array, so no part of it may be taken as
        // the history.
        QTest::newRow("truncated") << LogsJsonCodec::Write(Range(0, 3)).chopped(7) << true << true;
        QTest::newRow("wrong member type")
            << QByteArray(R"([{"Timestamp":"2025-01-31T02:00:05+09:00","Message":5}])") << true
            << true;
        QTest::newRow("not an array") << QByteArray(R"({"Message":"x"})") << true << true;
        // The mark announces UTF-16 but UTF-8 follows. A UTF-8 mark is accepted, as a later test
        // shows.
        QTest::newRow("UTF-16 mark before UTF-8 text")
            << "\xFF\xFE"_ba + LogsJsonCodec::Write(Range(0, 3)) << true << true;
    }
    // An unreadable log is moved aside before anything is saved, so the next save cannot
    // overwrite the history unread.
    void LoadOfAnUnusableFileKeepsTheList() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(bool, keptAside);
        Fixture f;
        if (exists) {
            QVERIFY(WriteAll(f.logsFile, content));
        }
        // These entries must survive the failed load. The save they ask for stays pending because
        // the clock does not move.
        f.book->AppendBatch(Range(0, 3));

        QCoro::waitFor(f.book->LoadLogsAsync());

        QCOMPARE(SourceMessages(*f.book), RangeMessages(0, 3));
        QCOMPARE(f.book->ErrorLogs()->rowCount(), 3);
        // The suffix is the time of the clock, 2025-03-01 08:00:00, so the name is known in
        // advance.
        const QString kept = f.logsFile + u".unreadable-20250301-080000"_s;
        QCOMPARE(QFile::exists(kept), keptAside);
        QCOMPARE(QFile::exists(f.logsFile), exists && !keptAside);
        if (keptAside) {
            QCOMPARE(ReadAll(kept), content);
            // The pending save now creates a new file with the 3 entries, and the copy set aside
            // keeps its bytes.
            QCoro::waitFor(f.book->FlushAsync());
            QCOMPARE(StoredCount(f.logsFile), 3);
            QCOMPARE(ReadAll(kept), content);
        }
    }

    void UnreadableLogKeptAsideUnderAFreeName() {
        Fixture f;
        const QString stem = f.logsFile + u".unreadable-20250301-080000"_s;
        // Takes the name that the clock would give, so the unreadable file has to move to one with
        // `-1` added. Neither file may be lost.
        QVERIFY(WriteAll(stem, "earlier"_ba));
        QVERIFY(WriteAll(f.logsFile, "[{"_ba));

        QCoro::waitFor(f.book->LoadLogsAsync());

        QCOMPARE(ReadAll(stem), "earlier"_ba);
        QCOMPARE(ReadAll(stem + u"-1"_s), "[{"_ba);
        QVERIFY(!QFile::exists(f.logsFile));
    }

    void LoadReadsAFileThatStartsWithAByteOrderMark() {
        Fixture f;
        // The three bytes are the UTF-8 byte order mark. The reader has to skip them, and the load
        // leaves them in the file.
        const QByteArray stored = "\xEF\xBB\xBF"_ba + LogsJsonCodec::Write(Range(0, 3));
        QVERIFY(WriteAll(f.logsFile, stored));

        QCoro::waitFor(f.book->LoadLogsAsync());

        QCOMPARE(SourceMessages(*f.book), RangeMessages(0, 3));
        QCOMPARE(ReadAll(f.logsFile), stored);
        QVERIFY(QDir(f.dir.path()).entryList({u"*.unreadable-*"_s}, QDir::Files).isEmpty());
    }

    void LoadFillsMissingMembersWithDefaults() {
        Fixture f;
        QVERIFY(WriteAll(f.logsFile, R"([{"JobName":"A","Message":"no type"},)"
                                     R"({"Timestamp":"2025-01-31T02:00:05","LogType":"ERROR"}])"));
        // Moves the clock away from Start, so the default time of the first entry can be told
        // apart: it is the time of the load.
        f.clock.Advance(3s);

        QCoro::waitFor(f.book->LoadLogsAsync());

        QCOMPARE(f.book->SourceLogs()->Count(), 2);
        const ErrorLogItem& first = f.book->SourceLogs()->At(0);
        QCOMPARE(first.LogType, u"INFO"_s);
        QCOMPARE(first.Timestamp, Start.addSecs(3));
        QCOMPARE(first.FilePath, u""_s);
        QCOMPARE(f.book->SourceLogs()->At(1).LogType, u"ERROR"_s);
    }

    void ExportWritesTheViewAsItWasWhenItStarted() {
        Fixture f;
        QVERIFY(WriteAll(f.logsFile, LogsJsonCodec::Write(Range(0, 3))));
        QCoro::waitFor(f.book->LoadLogsAsync());
        const QString path = f.dir.filePath(u"export.csv"_s);

        // Not awaited yet. The rows are fixed when the call is made, so entry 99, which would be
        // on top, must not appear in the file.
        auto export_ = f.book->ExportLogsToCsvAsync(path, QLocale::c());
        f.book->AppendBatch({Numbered(99)});
        const Result<> outcome = QCoro::waitFor(std::move(export_));

        QVERIFY2(outcome, qPrintable(outcome.Error()));
        const QList<QByteArray> lines = ReadAll(path).split('\n');
        // A header, three rows and the empty piece after the last newline. Lines end in CR LF and
        // the split takes only the LF, so each row still ends in a carriage return.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[1], QByteArray("2025/03/01 08:00:02,\"INFO\",\"Job\",\"entry 2\",\"-\"\r"));
        QCOMPARE(lines[3], QByteArray("2025/03/01 08:00:00,\"INFO\",\"Job\",\"entry 0\",\"-\"\r"));
    }

    void ExportToAnUnwritablePathReportsTheFailure() {
        Fixture f;
        f.book->AppendBatch(Range(0, 2));
        // The parent folder does not exist. The export reports this as an error in its result and
        // does not create the folder.
        const Result<> outcome = QCoro::waitFor(
            f.book->ExportLogsToCsvAsync(f.dir.filePath(u"missing/out.csv"_s), QLocale::c()));
        QVERIFY(!outcome);
        QVERIFY(!outcome.Error().isEmpty());
        QVERIFY(!QFile::exists(f.dir.filePath(u"missing"_s)));
    }

    void SuggestedFileNameUsesTheClock() {
        Fixture f;
        // The name is built from the clock, so it is fixed here just like the suffix of an
        // unreadable log.
        QCOMPARE(f.book->SuggestedExportFileName(), u"ErrorLogs_20250301_080000.csv"_s);
    }
};

// Provides the QCoreApplication whose event loop delivers posted entries and finishes the
// asynchronous loads and saves.
QTEST_GUILESS_MAIN(LogBookTest)
#include "LogBookTest.moc"
