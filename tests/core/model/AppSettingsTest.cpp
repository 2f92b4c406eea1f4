/*
 * The settings record is tested for its defaults, its change notifications, its fallback for
 * unusable numbers and its cloning. PropertyRecorder collects the notifications raised after it is
 * attached, so a test can compare both which properties reported and in what order. For the log
 * limit and the notification mode, the stored number and the effective value are read through
 * separate getters, and only the effective one falls back to a default.
 */
#include "core/model/AppSettings.h"

#include "PropertyRecorder.h"

#include <QTest>

class AppSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void NewRecordHasTheDefaults() {
        const AppSettings settings;

        QCOMPARE(settings.UseSlack(), false);
        QCOMPARE(settings.EncryptedSlackWebhookUrl(), u""_s);
        // QString treats null and empty as equal, so the comparison above would also pass for a
        // null string. This check tells them apart.
        QVERIFY(!settings.EncryptedSlackWebhookUrl().isNull());
        QCOMPARE(settings.UseNtfy(), false);
        QCOMPARE(settings.EncryptedNtfyTopic(), u""_s);
        QVERIFY(!settings.EncryptedNtfyTopic().isNull());
        QCOMPARE(settings.MaxLogCount(), 5000);
        QCOMPARE(settings.PreventSleepAlways(), true);
        QCOMPARE(settings.UseMissedRunCatchUp(), false);
        QCOMPARE(settings.DesktopNotificationModeIndex(), 0);
    }

    void SettersNotifyOnlyRealChanges() {
        AppSettings settings;
        PropertyRecorder recorder(settings);

        // These are the default values, so none of the four calls may raise a notification.
        settings.SetUseSlack(false);
        settings.SetMaxLogCount(5000);
        settings.SetPreventSleepAlways(true);
        settings.SetEncryptedNtfyTopic(u""_s);
        QCOMPARE(recorder.events, QStringList());

        // From here each value differs from the current one, and each setter must report once, in
        // call order.
        settings.SetUseSlack(true);
        settings.SetEncryptedSlackWebhookUrl(u"c2xhY2s="_s);
        settings.SetUseNtfy(true);
        settings.SetEncryptedNtfyTopic(u"dG9waWM="_s);
        settings.SetMaxLogCount(100);
        settings.SetPreventSleepAlways(false);
        settings.SetUseMissedRunCatchUp(true);
        settings.SetDesktopNotificationModeIndex(1);
        QCOMPARE(recorder.Changed(),
                 (QStringList{u"UseSlack"_s, u"EncryptedSlackWebhookUrl"_s, u"UseNtfy"_s,
                              u"EncryptedNtfyTopic"_s, u"MaxLogCount"_s, u"PreventSleepAlways"_s,
                              u"UseMissedRunCatchUp"_s, u"DesktopNotificationModeIndex"_s}));
        // The changing notification has to come before the changed one.
        QCOMPARE(recorder.events.first(), u"changing:UseSlack"_s);
    }

    void EffectiveMaxLogCount_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("effective");

        QTest::newRow("default") << 5000 << 5000;
        QTest::newRow("lowest offered") << 100 << 100;
        QTest::newRow("highest offered") << 100000 << 100000;
        // 1 is used as it is, so the lowest offered value, 100, is not a lower limit. Only zero
        // and negative numbers become 5000.
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("zero") << 0 << 5000;
        QTest::newRow("negative") << -20 << 5000;
    }

    void EffectiveMaxLogCount() {
        QFETCH(int, stored);
        QFETCH(int, effective);
        AppSettings settings;

        settings.SetMaxLogCount(stored);

        // The setter keeps the number unchanged, even 0 or -20. The fallback happens on reading
        // the effective value.
        QCOMPARE(settings.MaxLogCount(), stored);
        QCOMPARE(settings.EffectiveMaxLogCount(), effective);
    }

    // A stored index outside the list (a later version's choice, an edited file) counts as the
    // default and is kept as stored.
    void EffectiveDesktopNotificationMode_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<AppSettings::DesktopNotificationMode>("effective");

        using Mode = AppSettings::DesktopNotificationMode;
        QTest::newRow("failures only") << 0 << Mode::FailuresOnly;
        QTest::newRow("every run") << 1 << Mode::EveryRun;
        QTest::newRow("off") << 2 << Mode::Off;
        // The last valid index is 2, so 3 is the first one past the end, and -1 covers the other
        // side. Both give FailuresOnly, the mode of index 0.
        QTest::newRow("beyond the list") << 3 << Mode::FailuresOnly;
        QTest::newRow("negative") << -1 << Mode::FailuresOnly;
    }

    void EffectiveDesktopNotificationMode() {
        QFETCH(int, stored);
        QFETCH(AppSettings::DesktopNotificationMode, effective);
        AppSettings settings;

        settings.SetDesktopNotificationModeIndex(stored);

        // Reading the effective mode must not be confused with repairing the record: for a stored
        // 3 this getter still returns 3.
        QCOMPARE(settings.DesktopNotificationModeIndex(), stored);
        QCOMPARE(settings.EffectiveDesktopNotificationMode(), effective);
    }

    void CloneIsAnIndependentCopy() {
        // Each property gets a value other than its default, so one that the clone left out would
        // show up as the default.
        AppSettings settings;
        settings.SetUseSlack(true);
        settings.SetEncryptedSlackWebhookUrl(u"c2xhY2s="_s);
        settings.SetUseNtfy(true);
        settings.SetEncryptedNtfyTopic(u"dG9waWM="_s);
        settings.SetMaxLogCount(600);
        settings.SetPreventSleepAlways(false);
        settings.SetUseMissedRunCatchUp(true);
        settings.SetDesktopNotificationModeIndex(2);

        const auto clone = settings.Clone();
        // One number and one string are changed after cloning. The clone must still hold 600 and
        // the earlier topic, which shows that it shares no state with its source.
        settings.SetMaxLogCount(700);
        settings.SetEncryptedNtfyTopic(u"b3RoZXI="_s);

        QCOMPARE(clone->UseSlack(), true);
        QCOMPARE(clone->EncryptedSlackWebhookUrl(), u"c2xhY2s="_s);
        QCOMPARE(clone->UseNtfy(), true);
        QCOMPARE(clone->EncryptedNtfyTopic(), u"dG9waWM="_s);
        QCOMPARE(clone->MaxLogCount(), 600);
        QCOMPARE(clone->PreventSleepAlways(), false);
        QCOMPARE(clone->UseMissedRunCatchUp(), true);
        QCOMPARE(clone->DesktopNotificationModeIndex(), 2);
    }
};

QTEST_GUILESS_MAIN(AppSettingsTest)
#include "AppSettingsTest.moc"
