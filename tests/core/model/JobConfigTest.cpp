/*
 * The job record keeps two derived texts, the copy options and the cron expression, next to the
 * preset and schedule fields they are built from. A real change to such a field rewrites its text,
 * while assigning the same value leaves a typed text alone, and the custom modes switch the
 * rewriting off. The tests drive the setters and compare the resulting texts and the exact order
 * of notifications seen by PropertyRecorder. Clone and CopyFrom are tested last, because they must
 * carry both texts over as they are although they also assign the fields that would normally
 * rewrite them.
 */
#include "core/model/JobConfig.h"

#include "PropertyRecorder.h"
#include "core/text/AppStrings.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <stdexcept>

namespace {

// Each options text derived in these tests ends with this part, whatever the presets are.
const QString kTail = u"/R:0 /W:0 /XJF /XJD /XD \"System Volume Information\" \"$RECYCLE.BIN\""_s;
// The text for copy mode 2, attribute mode 0, thread mode 0 and both boxes cleared, which are the
// values of a new record.
const QString kDefaultOptions = u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 "_s + kTail;
// The order matters: it is the order in which the flag notifications are expected.
const QStringList kScheduleFlags{u"IsDailySchedule"_s, u"IsHourlySchedule"_s, u"IsWeeklySchedule"_s,
                                 u"IsMonthlySchedule"_s, u"IsCustomSchedule"_s};

// Assigns a preset, schedule or check-box field by its property name through its setter.
void SetField(JobConfig& job, const QString& name, int value) {
    if (name == u"BackupModeIndex") {
        job.SetBackupModeIndex(value);
    } else if (name == u"ThreadModeIndex") {
        job.SetThreadModeIndex(value);
    } else if (name == u"OptimizeModeIndex") {
        job.SetOptimizeModeIndex(value);
    } else if (name == u"UseCompression") {
        // The data tables carry one int column for all fields, so the check boxes arrive as 0 or
        // 1.
        job.SetUseCompression(value != 0);
    } else if (name == u"UseBackupMode") {
        job.SetUseBackupMode(value != 0);
    } else if (name == u"ScheduleTypeIndex") {
        job.SetScheduleTypeIndex(value);
    } else if (name == u"ScheduleHour") {
        job.SetScheduleHour(value);
    } else if (name == u"ScheduleMinute") {
        job.SetScheduleMinute(value);
    } else if (name == u"ScheduleDayOfWeek") {
        job.SetScheduleDayOfWeek(value);
    } else if (name == u"ScheduleDayOfMonth") {
        job.SetScheduleDayOfMonth(value);
    } else if (name == u"IsEnabled") {
        job.SetIsEnabled(value != 0);
    } else {
        // QFAIL returns from this helper only. The test is marked as failed, but its caller goes
        // on.
        QFAIL("unknown field");
    }
}

// A job whose every stored property differs from a new record's.
std::unique_ptr<JobConfig> MakeEditedJob() {
    auto job = std::make_unique<JobConfig>();
    job->SetName(u"Photos"_s);
    job->SetSourcePath(u"C:\\Photos"_s);
    job->SetDestinationPath(u"E:\\Backup\\Photos"_s);
    job->SetIsEnabled(true);
    job->SetBackupModeIndex(0);
    job->SetThreadModeIndex(2);
    job->SetOptimizeModeIndex(1);
    job->SetUseCompression(true);
    job->SetUseBackupMode(true);
    job->SetScheduleTypeIndex(2);
    job->SetScheduleHour(23);
    job->SetScheduleMinute(45);
    job->SetScheduleDayOfWeek(5);
    job->SetScheduleDayOfMonth(15);
    // The two texts are set after the presets and schedule fields, whose setters would overwrite
    // them. They also differ from what those fields would derive: the cron text would be "45 23 *
    // * 5". A copy that derived its texts again would therefore be noticed.
    job->SetExtraOptions(u"/MIR /XF *.tmp"_s);
    job->SetCronExpression(u"*/5 * * * *"_s);
    job->SetStatus(u"Done"_s);
    job->SetLastRun(QDateTime(QDate(2025, 1, 31), QTime(2, 0, 5, 250)));
    job->SetScheduleSavedAt(QDateTime(QDate(2025, 1, 20), QTime(18, 30)));
    job->SetNextRunTime(QDateTime(QDate(2025, 2, 7), QTime(23, 45)));
    return job;
}

// Id and NextRunTime are left out, because cloning and copying treat them differently; the tests
// check those on their own. A failed comparison ends this helper, not the test that called it.
void CompareStoredProperties(const JobConfig& actual, const JobConfig& expected) {
    QCOMPARE(actual.Name(), expected.Name());
    QCOMPARE(actual.SourcePath(), expected.SourcePath());
    QCOMPARE(actual.DestinationPath(), expected.DestinationPath());
    QCOMPARE(actual.ExtraOptions(), expected.ExtraOptions());
    QCOMPARE(actual.CronExpression(), expected.CronExpression());
    QCOMPARE(actual.LastRun(), expected.LastRun());
    QCOMPARE(actual.ScheduleSavedAt(), expected.ScheduleSavedAt());
    QCOMPARE(actual.Status(), expected.Status());
    QCOMPARE(actual.IsEnabled(), expected.IsEnabled());
    QCOMPARE(actual.BackupModeIndex(), expected.BackupModeIndex());
    QCOMPARE(actual.ThreadModeIndex(), expected.ThreadModeIndex());
    QCOMPARE(actual.OptimizeModeIndex(), expected.OptimizeModeIndex());
    QCOMPARE(actual.UseCompression(), expected.UseCompression());
    QCOMPARE(actual.UseBackupMode(), expected.UseBackupMode());
    QCOMPARE(actual.ScheduleTypeIndex(), expected.ScheduleTypeIndex());
    QCOMPARE(actual.ScheduleHour(), expected.ScheduleHour());
    QCOMPARE(actual.ScheduleMinute(), expected.ScheduleMinute());
    QCOMPARE(actual.ScheduleDayOfWeek(), expected.ScheduleDayOfWeek());
    QCOMPARE(actual.ScheduleDayOfMonth(), expected.ScheduleDayOfMonth());
}

} // namespace

class JobConfigTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and data row, so a culture set by a test that
    // stopped halfway does not reach the next one.
    void cleanup() { AppStrings::SetCulture(std::nullopt); }

    void NewRecordHasTheDefaults() {
        const JobConfig job;

        // The id is lower-case hexadecimal with hyphens and without braces.
        static const QRegularExpression guid(
            u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);
        QVERIFY2(guid.match(job.Id()).hasMatch(), qPrintable(job.Id()));
        // Two records made one after the other must not share an id.
        QVERIFY(JobConfig().Id() != job.Id());
        QCOMPARE(job.Name(), u"New Backup"_s);
        QCOMPARE(job.Status(), u"Waiting"_s);
        QCOMPARE(job.SourcePath(), u""_s);
        QVERIFY(!job.SourcePath().isNull());
        QVERIFY(!job.DestinationPath().isNull());
        QCOMPARE(job.ExtraOptions(), kDefaultOptions);
        QCOMPARE(job.CronExpression(), u"0 2 * * *"_s);
        QCOMPARE(job.IsEnabled(), false);
        QCOMPARE(job.BackupModeIndex(), 2);
        QCOMPARE(job.ThreadModeIndex(), 0);
        QCOMPARE(job.OptimizeModeIndex(), 0);
        QCOMPARE(job.UseCompression(), false);
        QCOMPARE(job.UseBackupMode(), false);
        QCOMPARE(job.ScheduleTypeIndex(), 0);
        QCOMPARE(job.ScheduleHour(), 2);
        QCOMPARE(job.ScheduleMinute(), 0);
        QCOMPARE(job.ScheduleDayOfWeek(), 1);
        QCOMPARE(job.ScheduleDayOfMonth(), 1);
        QVERIFY(!job.LastRun().has_value());
        QVERIFY(!job.ScheduleSavedAt().has_value());
        QVERIFY(!job.NextRunTime().has_value());
        QVERIFY(job.IsDailySchedule());
        QVERIFY(!job.IsHourlySchedule() && !job.IsWeeklySchedule() && !job.IsMonthlySchedule() &&
                !job.IsCustomSchedule());
    }

    void DefaultTextsAreWhatTheDerivationsProduce() {
        JobConfig job;
        PropertyRecorder recorder(job);

        // Both texts are derived again from the default fields. Since a setter is silent for an
        // equal value, an empty event list proves that the constructor's texts match the
        // derivation.
        job.UpdateExtraOptions();
        job.UpdateCronExpression();

        QCOMPARE(recorder.events, QStringList());
    }

    void DefaultTextsFollowTheCultureCurrentAtConstruction() {
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        AppStrings::SetCulture(japanese);
        const JobConfig job;
        // The culture is reset before the checks. The job must still have the Japanese texts, so
        // they are fixed at construction and not looked up on each read.
        AppStrings::SetCulture(std::nullopt);

        QCOMPARE(job.Name(), AppStrings::Get(u"DefaultNewBackupName", japanese));
        QCOMPARE(job.Status(), AppStrings::Get(u"StatusJobWaiting", japanese));
    }

    void ExtraOptionsDerivation_data() {
        QTest::addColumn<int>("backupMode");
        QTest::addColumn<int>("optimizeMode");
        QTest::addColumn<int>("threadMode");
        QTest::addColumn<bool>("compression");
        QTest::addColumn<bool>("backupFlag");
        QTest::addColumn<QString>("expected");

        QTest::newRow("defaults") << 2 << 0 << 0 << false << false << kDefaultOptions;
        // The parts come in a fixed order: copy mode 0 gives /MIR, attribute mode 1 gives /COPY:DT
        // /DCOPY:DT /FFT, thread mode 2 gives /MT:64, then come the two boxes and the common tail.
        QTest::newRow("mirror, NAS, ultra, both boxes")
            << 0 << 1 << 2 << true << true
            << u"/MIR /COPY:DT /DCOPY:DT /FFT /MT:64 /COMPRESS /ZB "_s + kTail;
        QTest::newRow("safe add, full, fast")
            << 1 << 2 << 1 << false << false << u"/E /COPYALL /SECFIX /MT:32 "_s + kTail;
        // Thread mode 3 adds no /MT part at all, and no double space may remain in its place.
        QTest::newRow("single thread leaves no item")
            << 2 << 0 << 3 << false << true << u"/E /XO /COPY:DAT /DCOPY:DAT /ZB "_s + kTail;
        // Each unknown index falls back alone to its default: 7 to copy mode 2, -1 to attribute
        // mode 0 and 99 to thread mode 0. The compression box still counts.
        QTest::newRow("out of range falls back")
            << 7 << -1 << 99 << true << false
            << u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /COMPRESS "_s + kTail;
    }

    void ExtraOptionsDerivation() {
        QFETCH(int, backupMode);
        QFETCH(int, optimizeMode);
        QFETCH(int, threadMode);
        QFETCH(bool, compression);
        QFETCH(bool, backupFlag);
        QFETCH(QString, expected);
        JobConfig job;
        job.SetBackupModeIndex(backupMode);
        job.SetOptimizeModeIndex(optimizeMode);
        job.SetThreadModeIndex(threadMode);
        job.SetUseCompression(compression);
        job.SetUseBackupMode(backupFlag);
        QCOMPARE(job.ExtraOptions(), expected);

        // The setters have already produced the text once. Overwriting it and calling the update
        // directly shows that both ways give the same result.
        job.SetExtraOptions(u"typed"_s);
        job.UpdateExtraOptions();
        QCOMPARE(job.ExtraOptions(), expected);
    }

    void PresetChangeRewritesOptionsAfterItsOwnNotification_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");

        // Each row changes one preset from its default, so just one part of the text differs from
        // the default options.
        QTest::newRow("copy mode")
            << u"BackupModeIndex"_s << 0 << u"/MIR /COPY:DAT /DCOPY:DAT /MT:16 "_s + kTail;
        QTest::newRow("threads") << u"ThreadModeIndex"_s << 1
                                 << u"/E /XO /COPY:DAT /DCOPY:DAT /MT:32 "_s + kTail;
        QTest::newRow("attributes")
            << u"OptimizeModeIndex"_s << 2 << u"/E /XO /COPYALL /SECFIX /MT:16 "_s + kTail;
        QTest::newRow("compression") << u"UseCompression"_s << 1
                                     << u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /COMPRESS "_s + kTail;
        QTest::newRow("backup mode")
            << u"UseBackupMode"_s << 1 << u"/E /XO /COPY:DAT /DCOPY:DAT /MT:16 /ZB "_s + kTail;
    }

    void PresetChangeRewritesOptionsAfterItsOwnNotification() {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(QString, expected);
        JobConfig job;
        // The typed text makes the rewrite a real change. It is set before the recorder is
        // attached, so it leaves no event.
        job.SetExtraOptions(u"typed"_s);
        PropertyRecorder recorder(job);

        SetField(job, field, value);

        QCOMPARE(job.ExtraOptions(), expected);
        // The preset finishes its own pair of notifications before the options text begins its
        // pair. A listener that reacts to the preset must not expect the new text to have been
        // announced yet.
        QCOMPARE(recorder.events,
                 (QStringList{u"changing:"_s + field, u"changed:"_s + field,
                              u"changing:ExtraOptions"_s, u"changed:ExtraOptions"_s}));
    }

    void AssigningTheCurrentValueDoesNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");

        // The values repeat the defaults of a new record, so no row is a change.
        QTest::newRow("copy mode") << u"BackupModeIndex"_s << 2;
        QTest::newRow("threads") << u"ThreadModeIndex"_s << 0;
        QTest::newRow("attributes") << u"OptimizeModeIndex"_s << 0;
        QTest::newRow("compression") << u"UseCompression"_s << 0;
        QTest::newRow("backup mode") << u"UseBackupMode"_s << 0;
        QTest::newRow("schedule type") << u"ScheduleTypeIndex"_s << 0;
        QTest::newRow("hour") << u"ScheduleHour"_s << 2;
        QTest::newRow("minute") << u"ScheduleMinute"_s << 0;
        QTest::newRow("weekday") << u"ScheduleDayOfWeek"_s << 1;
        QTest::newRow("day of month") << u"ScheduleDayOfMonth"_s << 1;
        QTest::newRow("enabled") << u"IsEnabled"_s << 0;
    }

    // A text typed in a non-custom mode survives until a preset really changes.
    void AssigningTheCurrentValueDoesNothing() {
        QFETCH(QString, field);
        QFETCH(int, value);
        JobConfig job;
        job.SetExtraOptions(u"/E /XF *.bak"_s);
        job.SetCronExpression(u"15 3 * * 1-5"_s);
        PropertyRecorder recorder(job);

        SetField(job, field, value);
        // The rule also holds for plain texts and for optional times: an empty time assigned over
        // an empty one raises nothing.
        job.SetName(job.Name());
        job.SetStatus(job.Status());
        job.SetLastRun(std::nullopt);
        job.SetNextRunTime(std::nullopt);

        QCOMPARE(recorder.events, QStringList());
        QCOMPARE(job.ExtraOptions(), u"/E /XF *.bak"_s);
        QCOMPARE(job.CronExpression(), u"15 3 * * 1-5"_s);
    }

    void CustomCopyModeKeepsTheTypedText() {
        JobConfig job;
        // Copy mode 3 is the custom one. Entering it leaves the current text in place as a
        // starting point for editing.
        job.SetBackupModeIndex(3);
        QCOMPARE(job.ExtraOptions(), kDefaultOptions);
        job.SetExtraOptions(u"/MIR /XF *.tmp"_s);

        // The presets are stored in custom mode too but do not touch the text, and even a direct
        // call to the update changes nothing.
        job.SetThreadModeIndex(2);
        job.SetOptimizeModeIndex(1);
        job.SetUseCompression(true);
        job.SetUseBackupMode(true);
        job.UpdateExtraOptions();
        QCOMPARE(job.ExtraOptions(), u"/MIR /XF *.tmp"_s);

        // Leaving custom mode derives the text at once and drops the typed one. The presets set
        // meanwhile now take effect, for example /MT:64 from thread mode 2.
        job.SetBackupModeIndex(0);
        QCOMPARE(job.ExtraOptions(),
                 u"/MIR /COPY:DT /DCOPY:DT /FFT /MT:64 /COMPRESS /ZB "_s + kTail);
    }

    void CronDerivation_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("dayOfMonth");
        QTest::addColumn<QString>("expected");

        // The fields are minute, hour, day of month, month and weekday, so 02:00 becomes "0 2 * *
        // *". Numbers are not padded: 07:05 gives "5 7".
        QTest::newRow("daily 02:00") << 0 << 2 << 0 << 1 << 1 << u"0 2 * * *"_s;
        QTest::newRow("daily without padding") << 0 << 7 << 5 << 1 << 1 << u"5 7 * * *"_s;
        // The hourly type uses the minute alone; the hour 9 does not appear.
        QTest::newRow("hourly at :30") << 1 << 9 << 30 << 1 << 1 << u"30 * * * *"_s;
        QTest::newRow("weekly Friday 23:45") << 2 << 23 << 45 << 5 << 1 << u"45 23 * * 5"_s;
        QTest::newRow("weekly Sunday") << 2 << 0 << 0 << 0 << 1 << u"0 0 * * 0"_s;
        QTest::newRow("monthly 31st 00:00") << 3 << 0 << 0 << 1 << 31 << u"0 0 31 * *"_s;
        // The derivation does no range check. Hour 24, minute -1 and day 40 are written as they
        // stand.
        QTest::newRow("numbers written unchecked") << 3 << 24 << -1 << 1 << 40 << u"-1 24 40 * *"_s;
        // Type 4 is custom. Types outside 0 to 4 behave the same way here and leave the text
        // alone, unlike the copy presets, which fall back to a default.
        QTest::newRow("custom keeps the text") << 4 << 5 << 6 << 1 << 1 << u"typed"_s;
        QTest::newRow("unknown type keeps the text") << 9 << 5 << 6 << 1 << 1 << u"typed"_s;
        QTest::newRow("negative type keeps the text") << -1 << 5 << 6 << 1 << 1 << u"typed"_s;
    }

    void CronDerivation() {
        QFETCH(int, type);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, weekday);
        QFETCH(int, dayOfMonth);
        QFETCH(QString, expected);
        JobConfig job;
        job.SetScheduleTypeIndex(type);
        job.SetScheduleHour(hour);
        job.SetScheduleMinute(minute);
        job.SetScheduleDayOfWeek(weekday);
        job.SetScheduleDayOfMonth(dayOfMonth);
        // The typed text has to come after the setters, because they rewrite the expression in
        // types 0 to 3.
        job.SetCronExpression(u"typed"_s);

        job.UpdateCronExpression();

        QCOMPARE(job.CronExpression(), expected);
    }

    void ScheduleFieldChangeRewritesCron_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("hour") << u"ScheduleHour"_s << 23 << u"0 23 * * *"_s;
        QTest::newRow("minute") << u"ScheduleMinute"_s << 45 << u"45 2 * * *"_s;
        // Daily ignores the weekday and the day of month, yet a real change re-derives.
        QTest::newRow("weekday") << u"ScheduleDayOfWeek"_s << 5 << u"0 2 * * *"_s;
        QTest::newRow("day of month") << u"ScheduleDayOfMonth"_s << 31 << u"0 2 * * *"_s;
    }

    void ScheduleFieldChangeRewritesCron() {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(QString, expected);
        JobConfig job;
        // Needed for the weekday and day of month rows: their derived text equals the default "0 2
        // * * *", so without a different text before it there would be no cron notification to
        // see.
        job.SetCronExpression(u"typed"_s);
        PropertyRecorder recorder(job);

        SetField(job, field, value);

        QCOMPARE(job.CronExpression(), expected);
        QCOMPARE(recorder.events,
                 (QStringList{u"changing:"_s + field, u"changed:"_s + field,
                              u"changing:CronExpression"_s, u"changed:CronExpression"_s}));
    }

    void ScheduleTypeChangeNotifiesTypeThenCronThenTheFiveFlags() {
        JobConfig job;
        // These changes are made before the recorder is attached and leave the daily expression
        // "45 23 * * *". The switch to weekly then turns it into "45 23 * * 5", so the cron text
        // really changes.
        job.SetScheduleMinute(45);
        job.SetScheduleHour(23);
        job.SetScheduleDayOfWeek(5);
        PropertyRecorder recorder(job);

        job.SetScheduleTypeIndex(2);

        QCOMPARE(job.CronExpression(), u"45 23 * * 5"_s);
        QStringList expected{u"changing:ScheduleTypeIndex"_s, u"changed:ScheduleTypeIndex"_s,
                             u"changing:CronExpression"_s, u"changed:CronExpression"_s};
        // The flags follow from the type and have no setter call of their own here. They raise a
        // changed notification without a changing one, and all five do so, including those whose
        // value stayed the same.
        for (const QString& flag : kScheduleFlags) {
            expected.append(u"changed:"_s + flag);
        }
        QCOMPARE(recorder.events, expected);
        QVERIFY(job.IsWeeklySchedule());
        QVERIFY(!job.IsDailySchedule());
    }

    void CustomScheduleKeepsTheLastCronUntilTheTypeReturns() {
        JobConfig job;
        job.SetScheduleTypeIndex(1);
        job.SetScheduleMinute(30);
        QCOMPARE(job.CronExpression(), u"30 * * * *"_s);
        PropertyRecorder recorder(job);

        // Type 4 keeps the hourly expression, so no cron event may appear between the type and the
        // flags.
        job.SetScheduleTypeIndex(4);
        QCOMPARE(job.CronExpression(), u"30 * * * *"_s);
        QVERIFY(job.IsCustomSchedule());
        QStringList expected{u"changing:ScheduleTypeIndex"_s, u"changed:ScheduleTypeIndex"_s};
        for (const QString& flag : kScheduleFlags) {
            expected.append(u"changed:"_s + flag);
        }
        QCOMPARE(recorder.events, expected);

        job.SetCronExpression(u"*/10 8-18 * * 1-5"_s);
        // Hour and minute are remembered although the custom expression stays as typed. They show
        // when the daily type returns below, which gives "15 6 * * *".
        job.SetScheduleHour(6);
        job.SetScheduleMinute(15);
        QCOMPARE(job.CronExpression(), u"*/10 8-18 * * 1-5"_s);

        job.SetScheduleTypeIndex(0);
        QCOMPARE(job.CronExpression(), u"15 6 * * *"_s);
    }

    void NotifyScheduleVisibilityRaisesOnlyTheFiveChangedNotifications() {
        JobConfig job;
        PropertyRecorder recorder(job);

        // The call changes no field; it just repeats the flag notifications, for instance to
        // refresh a bound view.
        job.NotifyScheduleVisibility();

        QStringList expected;
        for (const QString& flag : kScheduleFlags) {
            expected.append(u"changed:"_s + flag);
        }
        QCOMPARE(recorder.events, expected);
    }

    void ScheduleFlagsFollowTheType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("setFlag");

        QTest::newRow("daily") << 0 << 0;
        QTest::newRow("hourly") << 1 << 1;
        QTest::newRow("weekly") << 2 << 2;
        QTest::newRow("monthly") << 3 << 3;
        QTest::newRow("custom") << 4 << 4;
        // -1 matches no position in the list, so an unknown type must leave all five flags false.
        QTest::newRow("out of range") << 5 << -1;
    }

    void ScheduleFlagsFollowTheType() {
        QFETCH(int, type);
        QFETCH(int, setFlag);
        JobConfig job;
        job.SetScheduleTypeIndex(type);

        const QList<bool> flags{job.IsDailySchedule(), job.IsHourlySchedule(),
                                job.IsWeeklySchedule(), job.IsMonthlySchedule(),
                                job.IsCustomSchedule()};
        for (int i = 0; i < flags.size(); ++i) {
            // Checks in one go that the expected flag is set and the other four are not.
            QCOMPARE(flags[i], i == setFlag);
        }
    }

    void DateTimesAreKeptInLocalTime() {
        JobConfig job;
        const QDateTime utc(QDate(2025, 1, 31), QTime(17, 0, 5, 250), QTimeZone::utc());

        job.SetLastRun(utc);
        job.SetNextRunTime(utc);

        QCOMPARE(job.LastRun()->timeSpec(), Qt::LocalTime);
        // Comparing two QDateTime values compares moments, so this holds although one is local and
        // the other UTC. The check before it covers the time spec.
        QCOMPARE(*job.LastRun(), utc);
        QCOMPARE(job.NextRunTime()->timeSpec(), Qt::LocalTime);

        QSignalSpy changed(&job, &ObservableObject::PropertyChanged);
        // The same moment in another time spec is not a change. The invalid QDateTime is stored as
        // no value, and that is the single notification counted below.
        job.SetLastRun(utc.toLocalTime());
        job.SetLastRun(QDateTime());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!job.LastRun().has_value());
    }

    void CloneCopiesEveryStoredPropertyAndTheId() {
        const auto source = MakeEditedJob();

        const auto clone = source->Clone();

        // A clone keeps the id of its source. Giving a copy its own identity is a separate step.
        QCOMPARE(clone->Id(), source->Id());
        CompareStoredProperties(*clone, *source);
        // The source has a next run time, but the clone starts without one.
        QVERIFY(!clone->NextRunTime().has_value());
        QVERIFY(clone->IsWeeklySchedule());
    }

    void EditingACloneLeavesTheSourceAlone() {
        const auto source = MakeEditedJob();
        // A second clone serves as the snapshot to compare with, since the source itself is what
        // might change.
        const auto before = source->Clone();
        const auto clone = source->Clone();

        clone->SetName(u"Changed"_s);
        clone->SetSourcePath(u"D:\\Other"_s);
        // These two setters also rewrite the clone's options and cron texts, so the check covers
        // derived changes as well as direct ones.
        clone->SetBackupModeIndex(1);
        clone->SetScheduleTypeIndex(3);
        clone->SetLastRun(std::nullopt);

        CompareStoredProperties(*source, *before);
    }

    void CopyFromTakesTheTextsVerbatimAndKeepsIdAndNextRun() {
        const auto source = MakeEditedJob();
        JobConfig target;
        const QString targetId = target.Id();
        const QDateTime nextRun(QDate(2025, 3, 1), QTime(2, 0));
        // The target gets a next run time other than the source's, so keeping it can be told from
        // copying it.
        target.SetNextRunTime(nextRun);
        PropertyRecorder recorder(target);

        target.CopyFrom(*source);

        CompareStoredProperties(target, *source);
        QCOMPARE(target.Id(), targetId);
        QCOMPARE(target.NextRunTime(), std::optional(nextRun));

        // A new record differs from the edited job in each of these properties, so the list is the
        // full order of assignment. The two texts appear once each: the preset and schedule fields
        // assigned after them must not derive them again.
        QStringList expected{u"Name"_s,
                             u"SourcePath"_s,
                             u"DestinationPath"_s,
                             u"ExtraOptions"_s,
                             u"CronExpression"_s,
                             u"IsEnabled"_s,
                             u"BackupModeIndex"_s,
                             u"ThreadModeIndex"_s,
                             u"OptimizeModeIndex"_s,
                             u"UseCompression"_s,
                             u"UseBackupMode"_s,
                             u"ScheduleTypeIndex"_s};
        expected += kScheduleFlags;
        expected += QStringList{
            u"ScheduleHour"_s, u"ScheduleMinute"_s, u"ScheduleDayOfWeek"_s, u"ScheduleDayOfMonth"_s,
            u"Status"_s,       u"LastRun"_s,        u"ScheduleSavedAt"_s};
        // The flags are expected twice, first with the type change and again at the end of the
        // copy.
        expected += kScheduleFlags;
        QCOMPARE(recorder.Changed(), expected);

        // Deriving must work again after the copy. Thread mode goes from 2 to 0, and the new text
        // uses the copied presets with /MT:16 in place of the typed "/MIR /XF *.tmp".
        target.SetThreadModeIndex(0);
        QCOMPARE(target.ExtraOptions(),
                 u"/MIR /COPY:DT /DCOPY:DT /FFT /MT:16 /COMPRESS /ZB "_s + kTail);
    }

    void CopyFromOfAnEqualRecordRaisesOnlyTheFlags() {
        const auto source = MakeEditedJob();
        const auto target = source->Clone();
        PropertyRecorder recorder(*target);

        target->CopyFrom(*source);

        // With equal records no property reports a change, not even the type, so just the closing
        // round of flags remains.
        QCOMPARE(recorder.Changed(), kScheduleFlags);
    }

    void CopyFromClearsTheSuppressionWhenAHandlerThrows() {
        const auto source = MakeEditedJob();
        JobConfig target;
        const QMetaObject::Connection thrower =
            connect(&target, &ObservableObject::PropertyChanged, this, [](const QString& name) {
                // The hour is assigned late in the copy, after both texts, the presets and the
                // schedule type but before the weekday. The exception therefore leaves the target
                // half copied.
                if (name == u"ScheduleHour") {
                    throw std::runtime_error("handler failed");
                }
            });

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, target.CopyFrom(*source));
        disconnect(thrower);
        // The typed options text was copied and must not have been replaced while the presets were
        // assigned or when the exception passed through.
        QCOMPARE(target.ExtraOptions(), source->ExtraOptions());

        // If the suppression had stayed on after the exception, neither this setter nor the next
        // would rewrite its text.
        target.SetThreadModeIndex(1);
        QCOMPARE(target.ExtraOptions(),
                 u"/MIR /COPY:DT /DCOPY:DT /FFT /MT:32 /COMPRESS /ZB "_s + kTail);
        target.SetScheduleMinute(10);
        // The expression shows how far the copy got: weekly type and hour 23 come from the source,
        // while weekday 1 is still the target's default instead of the source's 5.
        QCOMPARE(target.CronExpression(), u"10 23 * * 1"_s);
    }

    void DuplicateDiffersOnlyInId() {
        const auto source = MakeEditedJob();

        const auto duplicate = source->Clone();
        // The clone shares its source's id until this call, so a duplicate that is to live beside
        // the original needs it.
        duplicate->SetId(JobConfig::NewId());

        QVERIFY(duplicate->Id() != source->Id());
        // 32 hexadecimal digits and 4 hyphens, the same form as the id of a new record.
        QCOMPARE(duplicate->Id().size(), 36);
        CompareStoredProperties(*duplicate, *source);
    }
};

QTEST_GUILESS_MAIN(JobConfigTest)
#include "JobConfigTest.moc"
