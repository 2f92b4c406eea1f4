/*
 * Drives JobStore through an Owner that plays the view model, and checks what reaches the disk and
 * what a later load gives back. The store asks the Owner for a snapshot when it begins a write, so
 * the number of snapshots tells how many writes were begun. Save delays run on a FakeClock, while
 * the file work is real and is awaited by running the event loop. A save test therefore requests,
 * advances the clock or flushes, waits, and then reads the files. The Owner is declared before the
 * store in each test, because the snapshot provider points into it.
 */
#include "core/store/JobStore.h"

#include "core/notify/PortableEncryption.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/NtfyTopic.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "support/FakeClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using TestFiles::ReadAll;
using TestFiles::WriteAll;

// Lower-case hexadecimal groups of 8, 4, 4, 4 and 12 digits after the prefix. The anchors refuse
// any text before or after them.
const QRegularExpression
    TopicPattern(u"^Quillmere_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);

// The UI side of the store: a job list and settings, as the view model holds them.
struct Owner {
    JobsJsonCodec::Jobs jobs;
    AppSettings settings;
    // Raised on each call of the provider, so it counts snapshots taken and not saves requested.
    int snapshots = 0;

    // The function captures this Owner by pointer. The Owner must stay where it is and must
    // outlive each call the store makes.
    JobStore::SnapshotProvider Provider() {
        return [this] {
            ++snapshots;
            JobStore::Snapshot snapshot;
            for (const auto& job : jobs) {
                // The snapshot gets copies, so the Owner can go on changing its jobs while a write
                // still works on the state taken here.
                snapshot.Jobs.push_back(job->Clone());
            }
            snapshot.Settings = settings.Clone();
            return snapshot;
        };
    }

    // The returned reference stays valid when more jobs are added, since the list holds pointers
    // and only these move when it grows.
    JobConfig& AddJob(const QString& name) {
        jobs.push_back(std::make_unique<JobConfig>());
        jobs.back()->SetName(name);
        return *jobs.back();
    }
};

// Waits until no write is pending or running, so that a test ends with its files complete.
bool WaitUntilIdle(JobStore& store) {
    const TaskProbe<> idle(store.FlushAsync());
    // Waiting runs the event loop, which the store needs to see its writes complete. A timeout and
    // a failed flush both give false.
    return QTest::qWaitFor([&] { return idle.IsDone(); }) && !idle.Failed();
}

// The job names stored at `path`; none while the file does not exist yet.
QStringList JobNamesIn(const QString& path) {
    QStringList names;
    if (!QFile::exists(path)) {
        return names;
    }
    // Text that cannot be decoded leaves the list empty, just as a missing file does. A caller can
    // therefore poll this function while a write is still under way.
    if (std::optional<JobsJsonCodec::Jobs> jobs = JobsJsonCodec::Read(ReadAll(path))) {
        for (const auto& job : *jobs) {
            names.append(job->Name());
        }
    }
    return names;
}
} // namespace

class JobStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fixes the language for the whole run, so that no result depends on the locale of the
    // machine.
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }
    void cleanupTestCase() { AppStrings::SetCulture(std::nullopt); }

    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // Only the path is set and the folder is not created. Tests that put files there first
        // must create it themselves; the others rely on the store to do so.
        _paths = std::make_unique<DataPaths>(_dir->filePath(u"Data"_s));
    }

    // A burst of requests writes each file once, 300 ms after the last request.
    void burstOfRequestsWritesOnce() {
        FakeClock clock;
        Owner owner;
        owner.AddJob(u"A"_s);
        JobStore store(*_paths, owner.Provider(), clock);
        for (int i = 0; i < 10; ++i) {
            store.SaveData();
            clock.Advance(10ms);
        }
        // Ten requests go out at 0, 10, up to 90 ms, and the loop ends at 100 ms. The last one is
        // due at 390 ms, so advancing by 289 ms stops at 389 ms, one short. A delay counted from
        // the first request would have run out at 300 ms.
        clock.Advance(JobStore::SaveDelay - 10ms - 1ms);
        QCOMPARE(owner.snapshots, 0);
        // The name changes one millisecond before the save is due. Finding B in the file shows
        // that the state is taken when the write begins, not when it is requested.
        owner.jobs.front()->SetName(u"B"_s);
        clock.Advance(1ms);
        QCOMPARE(owner.snapshots, 1);
        QVERIFY(WaitUntilIdle(store));
        QCOMPARE(JobNamesIn(_paths->JobsFile()), QStringList{u"B"_s});
        QCOMPARE(ReadAll(_paths->SettingsFile()), SettingsJsonCodec::Write(owner.settings));
        clock.Advance(10s);
        // The clock covers delays, and this short real wait lets queued events run. A second write
        // begun by either would raise the count.
        QTest::qWait(20);
        QCOMPARE(owner.snapshots, 1);
    }

    // A request made while a write runs is not lost: a second write follows with the newer
    // state, and the two never overlap.
    void requestDuringWriteWritesNewerState() {
        FakeClock clock;
        Owner owner;
        owner.AddJob(u"first"_s);
        JobStore store(*_paths, owner.Provider(), clock);
        store.SaveData();
        clock.Advance(JobStore::SaveDelay);
        QCOMPARE(owner.snapshots, 1);
        // The write is under way on a worker; its completion waits for this thread's event loop.
        owner.AddJob(u"second"_s);
        store.SaveData();
        clock.Advance(JobStore::SaveDelay);
        // The second save is due by now, and a count of 2 would mean that it had begun beside the
        // first.
        QCOMPARE(owner.snapshots, 1);
        QVERIFY(WaitUntilIdle(store));
        QCOMPARE(owner.snapshots, 2);
        QCOMPARE(JobNamesIn(_paths->JobsFile()), QStringList({u"first"_s, u"second"_s}));
    }

    // The store and its owner go while a load waits for the disk and a write is under way:
    // the load ends as cancelled without touching them, the begun write completes, and the
    // save that was due by then never asks the gone owner for a snapshot.
    void destroyingTheStoreMidLoadAndMidWrite() {
        FakeClock clock;
        auto owner = std::make_unique<Owner>();
        owner->AddJob(u"kept"_s);
        auto store = std::make_unique<JobStore>(*_paths, owner->Provider(), clock);
        QVERIFY(QDir().mkpath(_paths->DataDirectory()));
        // The load starts before the save, and nothing runs the event loop before the store is
        // destroyed, so its result cannot have been delivered by then.
        TaskProbe<Result<StoredData>> loaded(store->LoadDataAsync());
        store->SaveData();
        clock.Advance(JobStore::SaveDelay);
        QCOMPARE(owner->snapshots, 1);
        store->SaveData();
        clock.Advance(JobStore::SaveDelay);

        // The store goes first because its provider still points at the owner.
        store.reset();
        owner.reset();
        QTRY_VERIFY(loaded.IsDone());
        QVERIFY(loaded.IsCanceled());
        QTRY_COMPARE(JobNamesIn(_paths->JobsFile()), QStringList{u"kept"_s});
        // A missing temporary file alone proves nothing, as there is none before the write starts
        // either. Together with the finished file it shows that the write has completed.
        QTRY_VERIFY(!QFile::exists(_paths->SettingsFile() + u".tmp"_s) &&
                    QFile::exists(_paths->SettingsFile()));
        // There is no count left to check once the owner is gone. A late call of the provider
        // would touch destroyed memory, which a crash or a sanitizer run would show.
        clock.Advance(10s);
        QTest::qWait(20);
    }

    void flushWritesPendingSave() {
        FakeClock clock;
        Owner owner;
        owner.AddJob(u"pending"_s);
        JobStore store(*_paths, owner.Provider(), clock);
        store.SaveData();
        // The clock has not moved since the request, so the write can only come from the flush,
        // which does not sit out the delay.
        const TaskProbe<> flushed(store.FlushAsync());
        QTRY_VERIFY(flushed.IsDone());
        flushed.Rethrow();
        QCOMPARE(owner.snapshots, 1);
        QCOMPARE(JobNamesIn(_paths->JobsFile()), QStringList{u"pending"_s});
        QVERIFY(!QFile::exists(_paths->JobsFile() + u".tmp"_s));
        // The delay of the original request runs out here. The flush has already served that
        // request, so no second snapshot may follow.
        clock.Advance(1s);
        QTest::qWait(20);
        QCOMPARE(owner.snapshots, 1);

        // With nothing pending, a flush finishes without asking for a snapshot or writing again.
        const TaskProbe<> idle(store.FlushAsync());
        QTRY_VERIFY(idle.IsDone());
        QCOMPARE(owner.snapshots, 1);
    }

    void firstStartGeneratesTopicAndWritesBothFiles() {
        FakeClock clock;
        Owner owner;
        JobStore store(*_paths, owner.Provider(), clock);
        TaskProbe<Result<StoredData>> loaded(store.LoadDataAsync());
        QTRY_VERIFY(loaded.IsDone());
        loaded.Rethrow();
        QVERIFY2(loaded.Value(), qPrintable(loaded.Value().Error()));
        StoredData& data = loaded.Value().Value();
        QVERIFY(QFileInfo(_paths->DataDirectory()).isDir());
        QVERIFY(data.Jobs.empty());
        // A missing file is told apart from an unreadable one, although both lead to default
        // settings.
        QCOMPARE(data.SettingsSource, StoredData::SettingsOrigin::Missing);
        QVERIFY(data.IsNtfyTopicGenerated);
        QVERIFY2(TopicPattern.match(data.RawNtfyTopic).hasMatch(), qPrintable(data.RawNtfyTopic));
        QVERIFY(data.RawSlackWebhookUrl.isEmpty());
        // The settings carry the topic encrypted, while the result also hands it over in plain
        // form. Both must belong to the same topic.
        QCOMPARE(PortableEncryption::Decrypt(data.Settings->EncryptedNtfyTopic()),
                 data.RawNtfyTopic);
        // A QObject belongs to the thread that created it unless it is moved. The settings must
        // belong to the caller's thread, whichever thread read the file.
        QCOMPARE(data.Settings->thread(), QThread::currentThread());
        QVERIFY(data.PreservedFiles.isEmpty());

        // The caller applies the result; the requested save then writes it.
        owner.settings.CopyFrom(*data.Settings);
        // No test code calls SaveData here: the load itself has requested the save because it
        // generated a topic. The settings have to be copied before the clock advances, or the
        // snapshot would be taken without that topic.
        clock.Advance(JobStore::SaveDelay);
        QVERIFY(WaitUntilIdle(store));
        QCOMPARE(ReadAll(_paths->JobsFile()), "[]"_ba);
        const QByteArray settingsText = ReadAll(_paths->SettingsFile());
        QVERIFY(!settingsText.contains(data.RawNtfyTopic.toUtf8()));
        QCOMPARE(PortableEncryption::Decrypt(
                     SettingsJsonCodec::Read(settingsText)->EncryptedNtfyTopic()),
                 data.RawNtfyTopic);
    }

    // What one run saves, the next run loads: jobs in order with every stored value, settings
    // with the secrets decrypted, and no secret readable in settings.json.
    void savedDataLoadsBack() {
        FakeClock clock;
        const QString webhook = u"https://hooks.example.test/services/T000/B000/XXXX"_s;
        const QString topic = u"Quillmere_家族の写真"_s;
        {
            // This block is the first run of the program. Its store and owner are gone at the
            // closing brace, so only the files carry anything over to the second run.
            Owner owner;
            // A name outside ASCII and a time with 250 ms would reveal a damaged text encoding or
            // a time cut to whole seconds.
            owner.AddJob(u"夜間バックアップ"_s)
                .SetLastRun(QDateTime(QDate(2025, 1, 31), QTime(2, 0, 5, 250)));
            owner.AddJob(u"Second"_s).SetIsEnabled(true);
            owner.settings.SetMaxLogCount(100);
            owner.settings.SetUseSlack(true);
            JobStore store(*_paths, owner.Provider(), clock);
            // The secrets are passed in plain form, separately from the settings. The flush below
            // then writes the files without any advance of the clock.
            store.SaveSettings(owner.settings, webhook, topic);
            const TaskProbe<> flushed(store.FlushAsync());
            QTRY_VERIFY(flushed.IsDone());
            flushed.Rethrow();
        }
        const QByteArray settingsText = ReadAll(_paths->SettingsFile());
        for (const QString& secret : {webhook, topic}) {
            QVERIFY(!settingsText.contains(secret.toUtf8()));
            QVERIFY(!settingsText.contains(secret.left(12).toUtf8()));
        }
        // A writer that escaped the slashes in the address would slip past the checks above, but
        // not past this plain word.
        QVERIFY(!settingsText.contains("hooks"));

        Owner next;
        JobStore store(*_paths, next.Provider(), clock);
        TaskProbe<Result<StoredData>> loaded(store.LoadDataAsync());
        QTRY_VERIFY(loaded.IsDone());
        loaded.Rethrow();
        QVERIFY2(loaded.Value(), qPrintable(loaded.Value().Error()));
        StoredData& data = loaded.Value().Value();
        QCOMPARE(data.Jobs.size(), std::size_t(2));
        QCOMPARE(data.Jobs[0]->Name(), u"夜間バックアップ"_s);
        QCOMPARE(data.Jobs[0]->LastRun(), QDateTime(QDate(2025, 1, 31), QTime(2, 0, 5, 250)));
        QCOMPARE(data.Jobs[1]->Name(), u"Second"_s);
        QVERIFY(data.Jobs[1]->IsEnabled());
        QCOMPARE(data.Jobs[0]->thread(), QThread::currentThread());
        QCOMPARE(data.SettingsSource, StoredData::SettingsOrigin::File);
        QCOMPARE(data.Settings->MaxLogCount(), 100);
        QVERIFY(data.Settings->UseSlack());
        QCOMPARE(data.RawSlackWebhookUrl, webhook);
        QCOMPARE(data.RawNtfyTopic, topic);
        QVERIFY(!data.IsNtfyTopicGenerated);
        // The stored topic was found, so this load had no reason to request a save. After a first
        // start the same wait would have produced a snapshot.
        clock.Advance(1s);
        QTest::qWait(20);
        QCOMPARE(next.snapshots, 0);
    }

    // One bad byte must not cost every job: an unreadable file is kept under a name of its own
    // before anything can overwrite it.
    void unreadableFilesArePreserved_data() {
        // The two flags tell which file must be set aside. Each file is judged by itself, so a bad
        // one must not drag the good one along.
        QTest::addColumn<QByteArray>("jobsText");
        QTest::addColumn<QByteArray>("settingsText");
        QTest::addColumn<bool>("jobsPreserved");
        QTest::addColumn<bool>("settingsPreserved");
        const QByteArray goodJobs = "[{\"Name\":\"kept\"}]"_ba;
        const QByteArray goodSettings = "{\"MaxLogCount\":700}"_ba;
        // A single value of the wrong type makes the whole file unreadable, even though the name
        // before it could still be read.
        QTest::newRow("wrong type in jobs")
            << "[{\"Name\":\"kept\",\"IsEnabled\":\"yes\"}]"_ba << goodSettings << true << false;
        QTest::newRow("truncated jobs") << "[{\"Name\":\"ke"_ba << goodSettings << true << false;
        // A settings file of zero bytes counts as unreadable, not as missing, so it is kept as
        // well.
        QTest::newRow("empty settings") << goodJobs << ""_ba << false << true;
        // The object before the comment is complete, but anything after it makes the text invalid
        // JSON.
        QTest::newRow("comment in settings")
            << goodJobs << "{\"MaxLogCount\":700}//"_ba << false << true;
        QTest::newRow("both unreadable") << "[,]"_ba
                                         << "{"_ba << true << true;
        // A bare null is valid JSON, so it is accepted and nothing is set aside for it.
        QTest::newRow("JSON null is readable") << "null"_ba
                                               << "null"_ba << false << false;
    }

    void unreadableFilesArePreserved() {
        QFETCH(QByteArray, jobsText);
        QFETCH(QByteArray, settingsText);
        QFETCH(bool, jobsPreserved);
        QFETCH(bool, settingsPreserved);
        QVERIFY(QDir().mkpath(_paths->DataDirectory()));
        QVERIFY(WriteAll(_paths->JobsFile(), jobsText));
        QVERIFY(WriteAll(_paths->SettingsFile(), settingsText));
        // Left by an earlier start in the same second.
        QVERIFY(WriteAll(_paths->JobsFile() + u".unreadable-20240115-100000"_s, "older"_ba));

        FakeClock clock;
        Owner owner;
        JobStore store(*_paths, owner.Provider(), clock);
        TaskProbe<Result<StoredData>> loaded(store.LoadDataAsync());
        QTRY_VERIFY(loaded.IsDone());
        loaded.Rethrow();
        QVERIFY2(loaded.Value(), qPrintable(loaded.Value().Error()));
        StoredData& data = loaded.Value().Value();

        QStringList expected;
        if (jobsPreserved) {
            // The name without a suffix is already taken by the older file, so the jobs file gets
            // "-1". For the settings that name is free, and no number is added.
            expected.append(_paths->JobsFile() + u".unreadable-20240115-100000-1"_s);
            QVERIFY(data.Jobs.empty());
        }
        if (settingsPreserved) {
            expected.append(_paths->SettingsFile() + u".unreadable-20240115-100000"_s);
            QCOMPARE(data.SettingsSource, StoredData::SettingsOrigin::Unreadable);
            // An unreadable file gives the default of 5000 and not a value picked out of the
            // damaged text, such as the 700 in one of the rows.
            QCOMPARE(data.Settings->MaxLogCount(), 5000);
        }
        QCOMPARE(data.PreservedFiles, expected);
        if (jobsPreserved) {
            // The jobs file is listed before the settings file, so it is the first entry and the
            // settings are the last. With a single entry both are the same one.
            QCOMPARE(ReadAll(expected.front()), jobsText);
        }
        if (settingsPreserved) {
            QCOMPARE(ReadAll(expected.back()), settingsText);
        }
        // The older file must survive too: an earlier rescue may not be overwritten by a later
        // one.
        QCOMPARE(ReadAll(_paths->JobsFile() + u".unreadable-20240115-100000"_s), "older"_ba);

        // The topic is missing everywhere here, so the next save rewrites both files.
        QVERIFY(data.IsNtfyTopicGenerated);
        clock.Advance(JobStore::SaveDelay);
        QVERIFY(WaitUntilIdle(store));
        // The owner never takes over the loaded jobs in this test, so its empty list is written
        // even in the rows whose jobs file was readable.
        QCOMPARE(ReadAll(_paths->JobsFile()), "[]"_ba);
        for (const QString& kept : expected) {
            QVERIFY(QFile::exists(kept));
        }
    }

    void plainStoredSecretsAreUsedAsTheyStand_data() {
        QTest::addColumn<QByteArray>("settingsText");
        QTest::addColumn<QString>("rawWebhook");
        QTest::addColumn<QString>("rawTopic");
        QTest::addColumn<bool>("generated");
        // Neither value was ever encrypted. Both must come back unchanged, and a usable topic must
        // not be replaced by a generated one.
        QTest::newRow("plain values")
            << "{\"EncryptedSlackWebhookUrl\":\"https://hooks.example.test/x\","
               "\"EncryptedNtfyTopic\":\"my-topic\"}"_ba
            << u"https://hooks.example.test/x"_s << u"my-topic"_s << false;
        // Two spaces count as no topic. The expected topic stays empty in such rows, because the
        // test does not look at it when one is generated.
        QTest::newRow("blank topic")
            << "{\"EncryptedNtfyTopic\":\"  \"}"_ba << u""_s << QString() << true;
        // A null value is treated like a missing one. QString compares null and empty texts as
        // equal, so either form satisfies the webhook check.
        QTest::newRow("null texts") << "{\"EncryptedSlackWebhookUrl\":null,"
                                       "\"EncryptedNtfyTopic\":null}"_ba
                                    << QString() << QString() << true;
    }

    void plainStoredSecretsAreUsedAsTheyStand() {
        QFETCH(QByteArray, settingsText);
        QFETCH(QString, rawWebhook);
        QFETCH(QString, rawTopic);
        QFETCH(bool, generated);
        QVERIFY(QDir().mkpath(_paths->DataDirectory()));
        QVERIFY(WriteAll(_paths->SettingsFile(), settingsText));
        FakeClock clock;
        Owner owner;
        JobStore store(*_paths, owner.Provider(), clock);
        TaskProbe<Result<StoredData>> loaded(store.LoadDataAsync());
        QTRY_VERIFY(loaded.IsDone());
        loaded.Rethrow();
        QVERIFY2(loaded.Value(), qPrintable(loaded.Value().Error()));
        const StoredData& data = loaded.Value().Value();
        QCOMPARE(data.RawSlackWebhookUrl, rawWebhook);
        QCOMPARE(data.IsNtfyTopicGenerated, generated);
        if (generated) {
            // A generated topic differs from run to run, so only its form can be checked.
            QVERIFY(TopicPattern.match(data.RawNtfyTopic).hasMatch());
        } else {
            QCOMPARE(data.RawNtfyTopic, rawTopic);
        }
    }

    // settings.json as JobStore::SaveSettings of each build wrote it, the Windows build's under
    // Wine: each build reads both with the same secrets, so a data folder moves between them.
    void settingsWrittenByEitherBuildLoad_data() {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("written on Linux") << u"linux.json"_s;
        QTest::newRow("written on Windows") << u"windows.json"_s;
    }

    void settingsWrittenByEitherBuildLoad() {
#ifndef QUILLMERE_DEFAULT_KEY_MATERIAL
        // The secrets in the stored files can be decrypted only with the key material they were
        // written with. QSKIP returns from the function, so nothing below it runs in such a build.
        QSKIP("built with key material other than the default");
#endif
        QFETCH(QString, fixture);
        QVERIFY(QDir().mkpath(_paths->DataDirectory()));
        // QFile::copy neither creates folders nor replaces an existing file. It relies on the
        // folder made just above and on the empty one from init.
        QVERIFY(QFile::copy(QStringLiteral(QUILLMERE_SOURCE_DIR) +
                                u"/tests/core/store/written-settings/"_s + fixture,
                            _paths->SettingsFile()));
        FakeClock clock;
        Owner owner;
        JobStore store(*_paths, owner.Provider(), clock);
        TaskProbe<Result<StoredData>> loaded(store.LoadDataAsync());
        QTRY_VERIFY(loaded.IsDone());
        loaded.Rethrow();
        QVERIFY2(loaded.Value(), qPrintable(loaded.Value().Error()));
        const StoredData& data = loaded.Value().Value();
        QCOMPARE(data.SettingsSource, StoredData::SettingsOrigin::File);
        QVERIFY(data.PreservedFiles.isEmpty());
        // The full-width letters here and the Japanese text in the topic show that characters
        // outside ASCII survive encryption in one build and decryption in the other.
        QCOMPARE(data.RawSlackWebhookUrl,
                 u"https://hooks.example.test/services/T000/B000/ＸＹＺ"_s);
        QCOMPARE(data.RawNtfyTopic, u"Quillmere_家族の写真-topic"_s);
        QVERIFY(!data.IsNtfyTopicGenerated);
        QVERIFY(data.Settings->UseSlack());
        QVERIFY(data.Settings->UseNtfy());
        QCOMPARE(data.Settings->MaxLogCount(), 700);
    }

    void dataFolderThatCannotBeCreated() {
        // A file takes the name of the data folder, so the folder can neither be created nor used,
        // whatever rights the user has.
        QVERIFY(WriteAll(_dir->filePath(u"Data"_s), "a file, not a folder"_ba));
        FakeClock clock;
        Owner owner;
        JobStore store(*_paths, owner.Provider(), clock);
        TaskProbe<Result<StoredData>> loaded(store.LoadDataAsync());
        QTRY_VERIFY(loaded.IsDone());
        loaded.Rethrow();
        // The failure comes back as an error in the Result and not as an exception, so a caller
        // has to check the Result before using the data.
        QVERIFY(!loaded.Value());
        QVERIFY2(loaded.Value().Error().contains(_paths->DataDirectory()),
                 qPrintable(loaded.Value().Error()));
    }

    void generatedTopicsDiffer() {
        const QString first = NtfyTopic::Generate();
        const QString second = NtfyTopic::Generate();
        QVERIFY(TopicPattern.match(first).hasMatch());
        QVERIFY(TopicPattern.match(second).hasMatch());
        // Matching the pattern is not enough, since a constant topic would do that too.
        QVERIFY(first != second);
    }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    // Built from the folder above, so init has to renew both together; paths kept from an earlier
    // test would point into a deleted folder.
    std::unique_ptr<DataPaths> _paths;
};

QTEST_GUILESS_MAIN(JobStoreTest)
#include "JobStoreTest.moc"
