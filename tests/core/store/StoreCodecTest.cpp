/*
 * Pins down the stored JSON form of jobs, settings and log entries, together with the side effects
 * that reading a job has. Objects are filled through their setters, written, compared with exact
 * text and read back; other tables feed in hand-written text that must be read leniently or be
 * refused with JsonReadError. Log entries are also read from a device in pieces, and that result
 * is checked against reading the whole text at once. The expected texts depend on two process-wide
 * settings made in initTestCase: Tokyo as the local zone and English as the culture.
 */
#include "core/store/JobsJsonCodec.h"
#include "core/store/JsonReadError.h"
#include "core/store/JsonReader.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"

#include <QStringEncoder>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString FixedId = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
// What a job derives with backup mode 2, the default, and no check box set.
const QString DefaultOptions =
    u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /R:0 /W:0 /XJF /XJD /XD \"System Volume Information\" "
    u"\"$RECYCLE.BIN\""_s;
// Backup mode 0 differs from the default only in having /MIR in place of /E /XO.
const QString MirrorOptions = u"/MIR /COPY:DAT /DCOPY:DAT /MT:16 /R:0 /W:0 /XJF /XJD /XD "
                              u"\"System Volume Information\" \"$RECYCLE.BIN\""_s;

// The members of a new English job as stored, in stored order, without the brackets.
const QByteArray DefaultJobMembers =
    "\"Id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"Name\":\"New Backup\",\"SourcePath\":\"\","
    "\"DestinationPath\":\"\",\"ExtraOptions\":\"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /R:0 /W:0 "
    "/XJF /XJD /XD \\u0022System Volume Information\\u0022 \\u0022$RECYCLE.BIN\\u0022\","
    "\"CronExpression\":\"0 2 * * *\",\"LastRun\":null,\"Status\":\"Waiting\","
    "\"IsEnabled\":false,\"BackupModeIndex\":2,\"ThreadModeIndex\":0,\"OptimizeModeIndex\":0,"
    "\"UseCompression\":false,\"UseBackupMode\":false,\"ScheduleTypeIndex\":0,"
    "\"ScheduleHour\":2,\"ScheduleMinute\":0,\"ScheduleDayOfWeek\":1,\"ScheduleDayOfMonth\":1,"
    "\"ScheduleSavedAt\":null"_ba;

// Wraps bare members into an array of one job, so a test names just the members it is about, in
// the order it needs.
QByteArray JobFile(const QByteArray& members) {
    return "[{" + members + "}]";
}

// Takes the job out of the list and hands over its ownership. It returns null when the document
// was JSON null or didn't hold exactly one job, so callers check the pointer before using it.
std::unique_ptr<JobConfig> ReadSingleJob(const QByteArray& text) {
    std::optional<JobsJsonCodec::Jobs> jobs = JobsJsonCodec::Read(text);
    if (!jobs || jobs->size() != 1) {
        return nullptr;
    }
    return std::move(jobs->front());
}

QDateTime Local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
} // namespace

class StoreCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Tokyo is the local zone here, so +01:00 is an offset other than the local one.
        qputenv("TZ", "Asia/Tokyo");
        // Confirms that the variable took effect: 9 * 3600 = 32400 seconds. If it didn't, the
        // failure here stops the run before any date is compared.
        QCOMPARE(Local(2025, 7, 1, 12, 0).offsetFromUtc(), 9 * 3600);
        // A new job takes its name from the culture, and the expected texts hold the English one,
        // New Backup.
        AppStrings::SetCulture(QLocale(QLocale::English));
    }

    // The culture is shared by the whole process, so the one set for the tests is cleared again.
    void cleanupTestCase() { AppStrings::SetCulture(std::nullopt); }

    void writesNewJobExactly() {
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(std::make_unique<JobConfig>());
        // A known id is needed here because the whole text is compared.
        jobs.back()->SetId(FixedId);
        QCOMPARE(JobsJsonCodec::Write(jobs), JobFile(DefaultJobMembers));
        QCOMPARE(JobsJsonCodec::Write({}), "[]"_ba);
    }

    void roundTripsEveryMember() {
        JobsJsonCodec::Jobs jobs;
        JobConfig* job = jobs.emplace_back(std::make_unique<JobConfig>()).get();
        job->SetId(FixedId);
        job->SetName(u"毎晩の バックアップ \"写真\" <1> & 'A+B' `x`"_s);
        job->SetSourcePath(u"C:\\Users\\山田\\Pictures"_s);
        // A null text, not an empty one: it must be stored as null and come back null, whereas a
        // new job's empty path is stored as \"\".
        job->SetDestinationPath(QString());
        // Mode 3 is chosen before the options are typed. In this mode a later change such as
        // SetUseCompression leaves the text alone, so the typed options survive the setters below.
        job->SetBackupModeIndex(3);
        job->SetExtraOptions(u"/MIR /R:1\t/W:2"_s);
        // The indexes are stored as they are, without a range check; this one and the next, the
        // largest 32-bit int, must come back unchanged.
        job->SetThreadModeIndex(-7);
        job->SetOptimizeModeIndex(2147483647);
        job->SetUseCompression(true);
        job->SetUseBackupMode(true);
        // Like mode 3 above, type 4 keeps the typed cron text when the hour and the other schedule
        // fields are set after it.
        job->SetScheduleTypeIndex(4);
        job->SetCronExpression(u"*/5 * * * 1-5"_s);
        job->SetScheduleHour(23);
        job->SetScheduleMinute(45);
        job->SetScheduleDayOfWeek(5);
        job->SetScheduleDayOfMonth(31);
        job->SetIsEnabled(true);
        job->SetStatus(u"実行中..."_s);
        job->SetLastRun(Local(2025, 1, 31, 2, 0, 5, 250));
        job->SetScheduleSavedAt(Local(2025, 1, 20, 18, 30, 1, 5));
        jobs.push_back(std::make_unique<JobConfig>());

        const QByteArray text = JobsJsonCodec::Write(jobs);
        // Trailing zeros of the fraction are dropped, so 250 ms becomes .25, while 5 ms below
        // needs all three digits and becomes .005.
        QVERIFY(text.contains("\"LastRun\":\"2025-01-31T02:00:05.25+09:00\""));
        // The closing brace in the expected text also proves that this member comes last, which
        // readsAJobFileWithoutScheduleSavedAt relies on.
        QVERIFY(text.contains("\"ScheduleSavedAt\":\"2025-01-20T18:30:01.005+09:00\"}"));
        QVERIFY(text.contains("\"Name\":\"\\u6BCE\\u6669\\u306E \\u30D0"));
        QVERIFY(text.contains("\"DestinationPath\":null"));
        // The text must be printable ASCII without line breaks. Where char is signed, a byte from
        // 0x80 up is negative and fails the first half of the test; where it is unsigned, the
        // second half catches it.
        for (const char c : text) {
            QVERIFY(c >= 0x20 && c < 0x7F);
        }

        const std::optional<JobsJsonCodec::Jobs> back = JobsJsonCodec::Read(text);
        QVERIFY(back);
        QCOMPARE(back->size(), std::size_t(2));
        const JobConfig& read = *back->front();
        QCOMPARE(read.Id(), job->Id());
        QCOMPARE(read.Name(), job->Name());
        QCOMPARE(read.SourcePath(), job->SourcePath());
        // Asked separately, since QString's comparison treats null and empty as equal.
        QVERIFY(read.DestinationPath().isNull());
        QCOMPARE(read.ExtraOptions(), job->ExtraOptions());
        QCOMPARE(read.CronExpression(), job->CronExpression());
        QCOMPARE(read.LastRun(), job->LastRun());
        QCOMPARE(read.ScheduleSavedAt(), job->ScheduleSavedAt());
        QCOMPARE(read.Status(), job->Status());
        QCOMPARE(read.IsEnabled(), true);
        QCOMPARE(read.BackupModeIndex(), 3);
        QCOMPARE(read.ThreadModeIndex(), -7);
        QCOMPARE(read.OptimizeModeIndex(), 2147483647);
        QCOMPARE(read.UseCompression(), true);
        QCOMPARE(read.UseBackupMode(), true);
        QCOMPARE(read.ScheduleTypeIndex(), 4);
        QCOMPARE(read.ScheduleHour(), 23);
        QCOMPARE(read.ScheduleMinute(), 45);
        QCOMPARE(read.ScheduleDayOfWeek(), 5);
        QCOMPARE(read.ScheduleDayOfMonth(), 31);
        // The next run time is not among the stored members, so a job that was just read has none,
        // even an enabled one.
        QCOMPARE(read.NextRunTime(), std::nullopt);
        QCOMPARE(back->at(1)->Id(), jobs[1]->Id());
        // Writing the jobs again must give the same bytes, which also covers what the comparisons
        // above leave out, such as the rest of the second job.
        QCOMPARE(JobsJsonCodec::Write(*back), text);
    }

    // The setters run in document order, so a stored text survives only when nothing after it
    // changes a preset away from its default.
    void derivesInDocumentOrder_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("extraOptions");
        QTest::addColumn<QString>("cronExpression");
        // Mode 2, type 0 and hour 2 are the values a new job already has, so setting them changes
        // nothing and derives nothing.
        QTest::newRow("stored order, default presets keep typed texts")
            << "\"ExtraOptions\":\"/E /typed\",\"CronExpression\":\"1 2 3 4 5\","
               "\"BackupModeIndex\":2,\"ScheduleTypeIndex\":0,\"ScheduleHour\":2"_ba
            << u"/E /typed"_s << u"1 2 3 4 5"_s;
        // Mode 0 replaces the typed options with the mirror ones. Type 2 builds a weekly
        // expression from minute 45, hour 23 and weekday 5, which gives 45 23 * * 5.
        QTest::newRow("stored order, changed presets re-derive")
            << "\"ExtraOptions\":\"/E /typed\",\"CronExpression\":\"1 2 3 4 5\","
               "\"BackupModeIndex\":0,\"ScheduleTypeIndex\":2,\"ScheduleHour\":23,"
               "\"ScheduleMinute\":45,\"ScheduleDayOfWeek\":5"_ba
            << MirrorOptions << u"45 23 * * 5"_s;
        // The presets derive their texts first, and the stored texts then overwrite them.
        QTest::newRow("texts placed after the presets stay as stored")
            << "\"BackupModeIndex\":0,\"ScheduleTypeIndex\":2,\"ScheduleHour\":23,"
               "\"ExtraOptions\":\"/E /typed\",\"CronExpression\":\"1 2 3 4 5\""_ba
            << u"/E /typed"_s << u"1 2 3 4 5"_s;
        QTest::newRow("custom modes keep typed texts")
            << "\"ExtraOptions\":\"/E /typed\",\"CronExpression\":\"1 2 3 4 5\","
               "\"BackupModeIndex\":3,\"UseCompression\":true,\"ScheduleTypeIndex\":4,"
               "\"ScheduleHour\":7"_ba
            << u"/E /typed"_s << u"1 2 3 4 5"_s;
        // Compression is set while the job is still in mode 2, so the options are derived with
        // /COMPRESS and the typed text is lost. Entering mode 3 afterwards keeps what it finds and
        // doesn't bring the typed text back.
        QTest::newRow("custom mode entered after a derivation")
            << "\"ExtraOptions\":\"/E /typed\",\"UseCompression\":true,\"BackupModeIndex\":3"_ba
            << u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /COMPRESS /R:0 /W:0 /XJF /XJD /XD "
               u"\"System Volume Information\" \"$RECYCLE.BIN\""_s
            << u"0 2 * * *"_s;
        QTest::newRow("a check box alone re-derives")
            << "\"ExtraOptions\":\"/E /typed\",\"UseBackupMode\":true"_ba
            << u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /ZB /R:0 /W:0 /XJF /XJD /XD "
               u"\"System Volume Information\" \"$RECYCLE.BIN\""_s
            << u"0 2 * * *"_s;
        // An hourly schedule uses only the minute, here 30, and leaves the other four fields as
        // stars.
        QTest::newRow("hourly schedule")
            << "\"CronExpression\":\"1 2 3 4 5\",\"ScheduleTypeIndex\":1,\"ScheduleMinute\":30"_ba
            << DefaultOptions << u"30 * * * *"_s;
        // Minute 0 is the default, hour 0 and day 31 come from the text, which gives 0 0 31 * *.
        // The absent ExtraOptions stays at its default.
        QTest::newRow("monthly schedule")
            << "\"ScheduleTypeIndex\":3,\"ScheduleHour\":0,\"ScheduleDayOfMonth\":31"_ba
            << DefaultOptions << u"0 0 31 * *"_s;
        // No expression is derived for an unknown type, so the stored text stays even though the
        // hour changes from 2 to 4.
        QTest::newRow("out-of-range schedule type keeps the text")
            << "\"CronExpression\":\"1 2 3 4 5\",\"ScheduleTypeIndex\":9,\"ScheduleHour\":4"_ba
            << DefaultOptions << u"1 2 3 4 5"_s;
        // The first value switches to the mirror options and the second derives the default ones
        // again, so the last value decides.
        QTest::newRow("duplicate member applied twice")
            << "\"BackupModeIndex\":0,\"BackupModeIndex\":2"_ba << DefaultOptions << u"0 2 * * *"_s;
    }

    void derivesInDocumentOrder() {
        QFETCH(QByteArray, members);
        QFETCH(QString, extraOptions);
        QFETCH(QString, cronExpression);
        const std::unique_ptr<JobConfig> job = ReadSingleJob(JobFile(members));
        QVERIFY(job);
        QCOMPARE(job->ExtraOptions(), extraOptions);
        QCOMPARE(job->CronExpression(), cronExpression);
    }

    void readsUnusualButReadableJobFiles_data() {
        QTest::addColumn<QByteArray>("text");
        // A count of -1 stands for an empty optional: JSON null means no list at all, which is not
        // the same as an empty list with count 0.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstName");
        QTest::newRow("JSON null") << "null"_ba << -1 << QString();
        QTest::newRow("JSON null with white space") << " null \n"_ba << -1 << QString();
        QTest::newRow("empty array") << "[]"_ba << 0 << QString();
        // The codec is given text without the mark, because the test passes the bytes through
        // JsonReader::TextFromFileBytes first.
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF[{\"Name\":\"A\"}]"_ba << 1 << u"A"_s;
        QTest::newRow("null elements skipped") << "[null,{\"Name\":\"A\"},null]"_ba << 1 << u"A"_s;
        QTest::newRow("empty object keeps every default") << "[{}]"_ba << 1 << u"New Backup"_s;
        // The skipped object has a Name of its own, X, which must not end up as the name of the
        // job.
        QTest::newRow("unknown members skipped, nested ones too")
            << "[{\"Extra\":{\"Name\":\"X\",\"L\":[1,{\"a\":null}]},\"Name\":\"A\",\"More\":[[]],"
               "\"Num\":1.5e3,\"Flag\":null}]"_ba
            << 1 << u"A"_s;
        QTest::newRow("names are case-sensitive")
            << "[{\"name\":\"lower\",\"NAME\":\"upper\"}]"_ba << 1 << u"New Backup"_s;
        QTest::newRow("escaped member name") << "[{\"\\u004Eame\":\"A\"}]"_ba << 1 << u"A"_s;
        // An explicit null replaces the default name with a null text, while an absent member
        // keeps New Backup, as the empty object above shows.
        QTest::newRow("null text is absent") << "[{\"Name\":null}]"_ba << 1 << QString();
        QTest::newRow("Japanese written raw")
            << "[{\"Name\":\"写真のバックアップ\"}]"_ba << 1 << u"写真のバックアップ"_s;
        QTest::newRow("pretty-printed")
            << "[\n  {\n    \"Name\": \"A\",\n    \"IsEnabled\": true\n  }\n]\n"_ba << 1 << u"A"_s;
        QTest::newRow("several jobs keep file order")
            << "[{\"Name\":\"B\"},{\"Name\":\"A\"},{\"Name\":\"C\"}]"_ba << 3 << u"B"_s;
    }

    void readsUnusualButReadableJobFiles() {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QFETCH(QString, firstName);
        const std::optional<JobsJsonCodec::Jobs> jobs =
            JobsJsonCodec::Read(JsonReader::TextFromFileBytes(text));
        if (count < 0) {
            QVERIFY(!jobs);
            return;
        }
        QVERIFY(jobs);
        QCOMPARE(int(jobs->size()), count);
        if (count > 0) {
            QCOMPARE(jobs->front()->Name(), firstName);
            // The comparison before this one would accept an empty name for a null one.
            QCOMPARE(jobs->front()->Name().isNull(), firstName.isNull());
        }
    }

    void readsLastRun_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        QTest::newRow("null") << "null"_ba << std::optional<QDateTime>();
        QTest::newRow("local offset") << "\"2025-01-31T02:00:05.25+09:00\""_ba
                                      << std::optional(Local(2025, 1, 31, 2, 0, 5, 250));
        // 02:00:05 at +01:00 is 01:00:05 UTC, which is 10:00:05 in Tokyo.
        QTest::newRow("other offset converted")
            << "\"2025-01-31T02:00:05+01:00\""_ba << std::optional(Local(2025, 1, 31, 10, 0, 5));
        // QDateTime holds milliseconds, so .1234567 is cut to 123.
        QTest::newRow("seven-digit fraction") << "\"2025-01-31T02:00:05.1234567+09:00\""_ba
                                              << std::optional(Local(2025, 1, 31, 2, 0, 5, 123));
        // A time without an offset is taken as local time.
        QTest::newRow("no offset")
            << "\"2025-01-31T02:00:05\""_ba << std::optional(Local(2025, 1, 31, 2, 0, 5));
    }

    void readsLastRun() {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QDateTime>, expected);
        const std::unique_ptr<JobConfig> job = ReadSingleJob(JobFile("\"LastRun\":" + value));
        QVERIFY(job);
        QCOMPARE(job->LastRun(), expected);
        // The same value goes through the other date-time member, so both are held to the same
        // rules.
        const std::unique_ptr<JobConfig> saved =
            ReadSingleJob(JobFile("\"ScheduleSavedAt\":" + value));
        QVERIFY(saved);
        QCOMPARE(saved->ScheduleSavedAt(), expected);
    }

    // A file written before the moment of the schedule's save was kept reads without it.
    void readsAJobFileWithoutScheduleSavedAt() {
        QByteArray members = DefaultJobMembers;
        // Works only while this member stands at the end of DefaultJobMembers. The view's size
        // leaves out the terminating null, so 23 bytes go, the leading comma included.
        members.chop(QByteArrayView(",\"ScheduleSavedAt\":null").size());
        members.replace("\"LastRun\":null", "\"LastRun\":\"2025-01-31T02:00:05+09:00\"");
        const std::unique_ptr<JobConfig> job = ReadSingleJob(JobFile(members));
        QVERIFY(job);
        QCOMPARE(job->LastRun(), std::optional(Local(2025, 1, 31, 2, 0, 5)));
        QCOMPARE(job->ScheduleSavedAt(), std::nullopt);
    }

    // One fault anywhere makes the whole file unreadable; no job of it is loaded.
    void refusesUnreadableJobFiles_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << ""_ba;
        QTest::newRow("truncated") << JobFile(DefaultJobMembers).chopped(20);
        QTest::newRow("string for a boolean") << JobFile("\"IsEnabled\":\"true\""_ba);
        // Only texts and the optional date-times accept null; a boolean or a number does not fall
        // back to its default.
        QTest::newRow("null for a boolean") << JobFile("\"UseCompression\":null"_ba);
        QTest::newRow("null for a number") << JobFile("\"ScheduleHour\":null"_ba);
        QTest::newRow("string for a number") << JobFile("\"ScheduleHour\":\"2\""_ba);
        QTest::newRow("fraction for a number") << JobFile("\"ScheduleHour\":2.5"_ba);
        // This is 2^32, which would turn into 0, a valid hour, if it were cut to 32 bits.
        QTest::newRow("number out of range") << JobFile("\"ScheduleHour\":4294967296"_ba);
        QTest::newRow("number for a text") << JobFile("\"Name\":5"_ba);
        QTest::newRow("invalid date-time") << JobFile("\"LastRun\":\"2025-13-01T00:00:00\""_ba);
        QTest::newRow("boolean for a date-time") << JobFile("\"LastRun\":false"_ba);
        // The first job is fine, yet it must not be returned either.
        QTest::newRow("wrong type in the second job")
            << "[{\"Name\":\"fine\"},{\"IsEnabled\":1}]"_ba;
        // A number may not start with a zero in JSON. Members that are skipped are therefore still
        // checked for correct syntax.
        QTest::newRow("bad value in an unknown member") << JobFile("\"Extra\":[01]"_ba);
        QTest::newRow("comment") << "[/* jobs */{\"Name\":\"A\"}]"_ba;
        QTest::newRow("trailing comma") << "[{\"Name\":\"A\"},]"_ba;
        QTest::newRow("trailing comma in a job") << JobFile("\"Name\":\"A\","_ba);
        QTest::newRow("object instead of array") << "{\"Name\":\"A\"}"_ba;
        QTest::newRow("number element") << "[1]"_ba;
        QTest::newRow("text document") << "\"jobs\""_ba;
        QTest::newRow("two arrays") << "[][]"_ba;
    }

    void refusesUnreadableJobFiles() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(JsonReadError, JobsJsonCodec::Read(text));
    }

    void writesNewSettingsExactly() {
        const AppSettings settings;
        // Compares the whole text, so a changed default, a renamed member or a different order all
        // fail here.
        QCOMPARE(SettingsJsonCodec::Write(settings),
                 "{\"UseSlack\":false,\"EncryptedSlackWebhookUrl\":\"\",\"UseNtfy\":false,"
                 "\"EncryptedNtfyTopic\":\"\",\"MaxLogCount\":5000,\"PreventSleepAlways\":true,"
                 "\"UseMissedRunCatchUp\":false,\"DesktopNotificationModeIndex\":0}"_ba);
    }

    void roundTripsSettings() {
        AppSettings settings;
        settings.SetUseSlack(true);
        settings.SetEncryptedSlackWebhookUrl(u"AAEC+/9=="_s);
        settings.SetUseNtfy(true);
        settings.SetEncryptedNtfyTopic(QString());
        settings.SetMaxLogCount(0);
        settings.SetPreventSleepAlways(false);
        settings.SetUseMissedRunCatchUp(true);
        settings.SetDesktopNotificationModeIndex(2);
        const QByteArray text = SettingsJsonCodec::Write(settings);
        QCOMPARE(text, "{\"UseSlack\":true,\"EncryptedSlackWebhookUrl\":\"AAEC\\u002B/9==\","
                       "\"UseNtfy\":true,\"EncryptedNtfyTopic\":null,\"MaxLogCount\":0,"
                       "\"PreventSleepAlways\":false,\"UseMissedRunCatchUp\":true,"
                       "\"DesktopNotificationModeIndex\":2}"_ba);
        const std::unique_ptr<AppSettings> back = SettingsJsonCodec::Read(text);
        QCOMPARE(back->UseSlack(), true);
        QCOMPARE(back->EncryptedSlackWebhookUrl(), u"AAEC+/9=="_s);
        QCOMPARE(back->UseNtfy(), true);
        QVERIFY(back->EncryptedNtfyTopic().isNull());
        QCOMPARE(back->MaxLogCount(), 0);
        QCOMPARE(back->PreventSleepAlways(), false);
        QCOMPARE(back->UseMissedRunCatchUp(), true);
        QCOMPARE(back->DesktopNotificationModeIndex(), 2);
    }

    void readsSettings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxLogCount");
        QTest::addColumn<bool>("preventSleepAlways");
        // Unlike the job and log codecs, which answer JSON null with an empty optional, this one
        // returns an object with default values.
        QTest::newRow("JSON null gives defaults") << "null"_ba << 5000 << true;
        QTest::newRow("empty object gives defaults") << "{}"_ba << 5000 << true;
        QTest::newRow("reordered")
            << "{\"PreventSleepAlways\":false,\"MaxLogCount\":100}"_ba << 100 << false;
        // Neither the lower-case variant with 1 nor the nested member with 2 counts, so the cap is
        // 300.
        QTest::newRow("unknown and case-variant members skipped")
            << "{\"maxLogCount\":1,\"Other\":{\"MaxLogCount\":2},\"MaxLogCount\":300}"_ba << 300
            << true;
        // The codec doesn't correct the value; it hands -5 on to whoever uses the cap.
        QTest::newRow("negative cap kept as stored") << "{\"MaxLogCount\":-5}"_ba << -5 << true;
    }

    void readsSettings() {
        QFETCH(QByteArray, text);
        QFETCH(int, maxLogCount);
        QFETCH(bool, preventSleepAlways);
        const std::unique_ptr<AppSettings> settings = SettingsJsonCodec::Read(text);
        QVERIFY(settings);
        QCOMPARE(settings->MaxLogCount(), maxLogCount);
        QCOMPARE(settings->PreventSleepAlways(), preventSleepAlways);
        // Stored before the catch-up was offered: off, as before.
        QCOMPARE(settings->UseMissedRunCatchUp(), false);
        // Stored before desktop notifications were offered: failures are announced.
        QCOMPARE(settings->DesktopNotificationModeIndex(), 0);
        QCOMPARE(settings->EffectiveDesktopNotificationMode(),
                 AppSettings::DesktopNotificationMode::FailuresOnly);
    }

    void refusesUnreadableSettings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << ""_ba;
        QTest::newRow("truncated") << "{\"UseSlack\":false,\"MaxLo"_ba;
        QTest::newRow("null for a number") << "{\"MaxLogCount\":null}"_ba;
        // Refused although its value is whole: a number written with a decimal point is not taken
        // as an integer.
        QTest::newRow("fraction for a number") << "{\"MaxLogCount\":100.0}"_ba;
        QTest::newRow("string for a boolean") << "{\"UseNtfy\":\"false\"}"_ba;
        QTest::newRow("number for a text") << "{\"EncryptedNtfyTopic\":12}"_ba;
        QTest::newRow("array instead of object") << "[]"_ba;
        QTest::newRow("trailing comma") << "{\"UseSlack\":true,}"_ba;
        // The settings object is complete before the comment, so this also shows that the text
        // after the end is checked.
        QTest::newRow("comment") << "{\"UseSlack\":true}// saved"_ba;
    }

    void refusesUnreadableSettings() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(JsonReadError, SettingsJsonCodec::Read(text));
    }

    void writesLogEntriesExactly() {
        ErrorLogItem entry(Local(2025, 1, 31, 2, 0, 5, 250));
        entry.JobName = u"写真"_s;
        entry.FilePath = u"-"_s;
        entry.Message = u"Backup \"A\" finished.\r\n(Manual)"_s;
        entry.LogType = ErrorLogItem::LogTypeSuccess();
        QCOMPARE(
            LogsJsonCodec::Write({entry}),
            "[{\"Timestamp\":\"2025-01-31T02:00:05.25+09:00\",\"JobName\":\"\\u5199\\u771F\","
            "\"FilePath\":\"-\",\"Message\":\"Backup \\u0022A\\u0022 finished.\\r\\n(Manual)\","
            "\"LogType\":\"SUCCESS\"}]"_ba);
        QCOMPARE(LogsJsonCodec::Write({}), "[]"_ba);
    }

    void roundTripsLogEntriesInOrder() {
        QList<ErrorLogItem> entries;
        for (int i = 0; i < 3; ++i) {
            // The dates rise by a day while the hours fall from 12 to 10, and the milliseconds are
            // 0, 7 and 14, so each entry can be told apart and a changed order is noticed.
            ErrorLogItem& entry = entries.emplace_back(Local(2025, 3, 1 + i, 12 - i, 0, 0, i * 7));
            entry.JobName = u"ジョブ %1"_s.arg(i);
            entry.FilePath = i == 1 ? QString() : u"\\\\nas\\share\\file %1.txt"_s.arg(i);
            entry.Message = u"エラー, \"quoted\"\r\nline %1"_s.arg(i);
            entry.LogType = ErrorLogItem::LogTypeError();
        }
        const QByteArray text = LogsJsonCodec::Write(entries);
        // The load time is invalid on purpose of the comparison: each entry has its own timestamp,
        // and one that wrongly took the load time would not match.
        const std::optional<QList<ErrorLogItem>> back = LogsJsonCodec::Read(text, QDateTime());
        QVERIFY(back);
        QCOMPARE(*back, entries);
        QVERIFY(back->at(1).FilePath.isNull());
    }

    void readsLogEntryDefaults() {
        const QDateTime loadTime = Local(2025, 5, 5, 5, 5, 5);
        // The first entry has no timestamp and gets the load time. Its logtype is an unknown name
        // because of the case, so LogType stays at INFO. The null element is skipped, which leaves
        // two entries.
        const std::optional<QList<ErrorLogItem>> entries = LogsJsonCodec::Read(
            "[{\"JobName\":\"A\",\"logtype\":\"ERROR\",\"Extra\":[1,2]},null,"
            "{\"LogType\":\"WARNING\",\"Timestamp\":\"2025-01-01T00:00:00Z\",\"Message\":null}]"_ba,
            loadTime);
        QVERIFY(entries);
        QCOMPARE(entries->size(), 2);
        QCOMPARE(entries->at(0).Timestamp, loadTime);
        QCOMPARE(entries->at(0).JobName, u"A"_s);
        QCOMPARE(entries->at(0).LogType, u"INFO"_s);
        QCOMPARE(entries->at(0).Message, u""_s);
        // Midnight UTC is 09:00 in Tokyo.
        QCOMPARE(entries->at(1).Timestamp, Local(2025, 1, 1, 9, 0));
        QCOMPARE(entries->at(1).LogType, u"WARNING"_s);
        // A message given as null is read as null, while the entry without one has an empty text.
        QVERIFY(entries->at(1).Message.isNull());

        QVERIFY(!LogsJsonCodec::Read("null"_ba, loadTime));
    }

    // A file is read in pieces: whatever a piece ends in, the file reads as the whole text does.
    void readsLogFilesAcrossPieces_data() {
        // The tail follows a padded first entry. The first piece ends at the first place where
        // cutAt occurs in the tail, plus shift bytes: Timestamp with shift 4 splits the name into
        // Time and stamp.
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("cutAt");
        QTest::addColumn<int>("shift");
        QTest::addColumn<bool>("isReadable");
        const QByteArray entry = ",{\"Timestamp\":\"2025-01-31T02:00:05.25+09:00\",\"JobName\":"
                                 "\"\\u5199\\u771F\",\"FilePath\":\"-\",\"Message\":null,"
                                 "\"LogType\":\"ERROR\"}"_ba;
        QTest::newRow("between entries") << entry + "]"
                                         << "{\"Time"_ba << 0 << true;
        QTest::newRow("after a comma") << entry + "]"
                                       << "{\"Time"_ba << 1 << true;
        QTest::newRow("in a name") << entry + "]"
                                   << "Timestamp"_ba << 4 << true;
        QTest::newRow("in a date-time") << entry + "]"
                                        << ":05.25"_ba << 3 << true;
        QTest::newRow("in an escape") << entry + "]"
                                      << "\\u771F"_ba << 3 << true;
        QTest::newRow("in a plain text") << entry + "]"
                                         << "ERROR"_ba << 2 << true;
        QTest::newRow("in null") << entry + "]"
                                 << "null"_ba << 2 << true;
        // The null element comes first in the tail, so the cut falls in it, after nul, and not in
        // the Message of the entry behind it.
        QTest::newRow("in a null element") << ",null" + entry + "]"
                                           << "null"_ba << 3 << true;
        QTest::newRow("before the closing bracket") << entry + "]"
                                                    << "]"_ba << 0 << true;
        QTest::newRow("in trailing space") << entry + "] \r\n "_ba
                                           << "\r\n"_ba << 1 << true;
        // Five letters of the value fit into the first piece and the rest fills more than two
        // further ones, so the reader must cope with whole pieces in which no value ends.
        QTest::newRow("value longer than two pieces")
            << ",{\"FilePath\":\"" + QByteArray(3 * LogsJsonCodec::ReadPieceSize, 'x') + "\"}]"
            << "xxx"_ba << 5 << true;
        // At the end of the first piece, tru could still become true. Only the brace in the next
        // piece shows the fault.
        QTest::newRow("fault at the end of a piece") << ",{\"JobName\":\"A\",\"LogType\":tru}]"_ba
                                                     << "tru"_ba << 3 << false;
        // The blanks push the fault at least two pieces on. The entries read before it must not be
        // returned.
        QTest::newRow("fault in a later piece")
            << entry + "," + QByteArray(2 * LogsJsonCodec::ReadPieceSize, ' ') + "{\"Message\":1}]"
            << "{\"Time"_ba << 0 << false;
        // The array is closed in the first piece, but the reader has to go on to the end of the
        // file to find the x.
        QTest::newRow("text after the end in a later piece")
            << entry + "]" + QByteArray(2 * LogsJsonCodec::ReadPieceSize, ' ') + "x"
            << "]"_ba << 1 << false;
    }

    void readsLogFilesAcrossPieces() {
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, cutAt);
        QFETCH(int, shift);
        QFETCH(bool, isReadable);
        // A first entry padded so that the first piece ends `shift` bytes into `cutAt`.
        const QByteArray head = "[{\"Message\":\""_ba;
        // Solves head + padding + 2 + index + shift = ReadPieceSize, where 2 is the quote and
        // brace that close the first entry. For Timestamp with shift 4, the head has 13 bytes and
        // the index is 3, so the padding is ReadPieceSize - 22.
        const qsizetype padding =
            LogsJsonCodec::ReadPieceSize - head.size() - 2 - tail.indexOf(cutAt) - shift;
        // Fails if a tail no longer leaves room for the padded entry, for example after
        // ReadPieceSize was made much smaller.
        QVERIFY(padding > 0);
        const QByteArray text = head + QByteArray(padding, 'm') + "\"}" + tail;
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(text), text.size());
        // Writing leaves the position at the end, so without this the codec would find nothing to
        // read.
        QVERIFY(file.seek(0));
        const QDateTime loadTime = Local(2025, 5, 5, 5, 5, 5);

        if (!isReadable) {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, LogsJsonCodec::Read(file, loadTime));
            QVERIFY_THROWS_EXCEPTION(JsonReadError, LogsJsonCodec::Read(text, loadTime));
            return;
        }
        const std::optional<QList<ErrorLogItem>> pieces = LogsJsonCodec::Read(file, loadTime);
        const std::optional<QList<ErrorLogItem>> whole = LogsJsonCodec::Read(text, loadTime);
        QVERIFY(pieces && whole);
        // The padded entry and the one in the tail; null elements don't count.
        QCOMPARE(pieces->size(), 2);
        QCOMPARE(*pieces, *whole);
        QCOMPARE(pieces->constLast().Message.isNull(), whole->constLast().Message.isNull());
    }

    void readsLogFilesInOtherEncodings() {
        const QList<ErrorLogItem> entries = {ErrorLogItem(Local(2025, 1, 31, 2, 0, 5))};
        // The byte-order mark at the start is what tells the reader that the file is UTF-16. The
        // text is plain JSON otherwise, so the entries must come out the same as from UTF-8.
        QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        const QByteArray text = toUtf16.encode(QString::fromUtf8(LogsJsonCodec::Write(entries)));
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(text), text.size());
        QVERIFY(file.seek(0));
        QCOMPARE(LogsJsonCodec::Read(file, QDateTime()), entries);
    }

    void refusesUnreadableLogFiles_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << ""_ba;
        QTest::newRow("truncated") << "[{\"Timestamp\":\"2025-01-01T00:00:00\",\"JobN"_ba;
        // A missing timestamp falls back to the load time, but one given as null is refused.
        QTest::newRow("null timestamp") << "[{\"Timestamp\":null}]"_ba;
        // A number is not taken as seconds or milliseconds since some epoch.
        QTest::newRow("number timestamp") << "[{\"Timestamp\":0}]"_ba;
        QTest::newRow("number for a text") << "[{\"Message\":1}]"_ba;
        QTest::newRow("object instead of array") << "{}"_ba;
    }

    void refusesUnreadableLogFiles() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(JsonReadError, LogsJsonCodec::Read(text, QDateTime()));
    }
};

QTEST_GUILESS_MAIN(StoreCodecTest)
#include "StoreCodecTest.moc"
