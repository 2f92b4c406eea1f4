/*
 * Puts one question to a table of cases: did a cron occurrence pass between a job's last run or
 * save and the present moment? Each row of the data function feeds one call of the test function,
 * which turns the texts into moments, fills a JobConfig and compares the answer. The results
 * depend on the process zone, so it is set up once before the rows run.
 */
#include "core/schedule/MissedRunCheck.h"

#include "core/model/JobConfig.h"
#include "core/text/AppStrings.h"
#include "support/TestTimeZone.h"

#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A moment written with its offset ("2024-03-31T03:10:00+02:00"), so that a wall-clock time
// that occurs twice is named exactly; none for an empty text.
std::optional<QDateTime> At(const QString& text) {
    // An empty text means the job has no such moment. A text that cannot be parsed differs: it
    // gives a filled optional holding an invalid QDateTime.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

// Whether a job's schedule came due while the app was closed. The process runs in Berlin time
// (TZ=Europe/Berlin, set by the test's registration), so that the system zone the app uses has
// daylight-saving days.
class MissedRunCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        AppStrings::SetCulture(QLocale(QLocale::English));
        // QSKIP inside initTestCase skips every test function, so no row is judged by another
        // zone's clock changes.
        if (!TestTimeZone::Use("Europe/Berlin")) {
            QSKIP(
                "the local zone must be Europe/Berlin, and on Windows only the machine's zone is");
        }
    }

    void isRunMissed_data() {
        QTest::addColumn<QString>("cron");
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<QString>("lastRun");
        QTest::addColumn<QString>("savedAt");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("missed");

        const QString nightly = u"0 2 * * *"_s;
        const QString longAgo = u"2024-01-01T12:00:00+01:00"_s;
        QTest::newRow("closed over one occurrence")
            << nightly << true << u"2024-01-14T02:00:07+01:00"_s << longAgo
            << u"2024-01-15T10:00:00+01:00"_s << true;
        QTest::newRow("closed over three occurrences: still one answer")
            << nightly << true << u"2024-01-12T02:00:07+01:00"_s << longAgo
            << u"2024-01-15T10:00:00+01:00"_s << true;
        QTest::newRow("closed over none") << nightly << true << u"2024-01-15T02:00:07+01:00"_s
                                          << longAgo << u"2024-01-15T10:00:00+01:00"_s << false;
        // The present moment belongs to the span: 02:00:00 exactly is already missed, while
        // 01:59:59 in the next row is not.
        QTest::newRow("an occurrence at the very moment of the start")
            << nightly << true << u"2024-01-14T02:00:07+01:00"_s << longAgo
            << u"2024-01-15T02:00:00+01:00"_s << true;
        QTest::newRow("started a moment before the occurrence")
            << nightly << true << u"2024-01-14T02:00:07+01:00"_s << longAgo
            << u"2024-01-15T01:59:59+01:00"_s << false;
        // With no last run, the save time alone opens the span: saved on the 14th at 18:00, the
        // 02:00 of the 15th falls inside it.
        QTest::newRow("never run, saved before an occurrence")
            << nightly << true << QString() << u"2024-01-14T18:00:00+01:00"_s
            << u"2024-01-15T10:00:00+01:00"_s << true;
        // Without a save time the answer is no, even though five nightly occurrences followed the
        // last run.
        QTest::newRow("never saved with a schedule (stored before it was kept)")
            << nightly << true << u"2024-01-10T02:00:07+01:00"_s << QString()
            << u"2024-01-15T10:00:00+01:00"_s << false;
        QTest::newRow("switched off") << nightly << false << u"2024-01-10T02:00:07+01:00"_s
                                      << longAgo << u"2024-01-15T10:00:00+01:00"_s << false;
        QTest::newRow("unusable cron text")
            << u"0 25 * * *"_s << true << u"2024-01-10T02:00:07+01:00"_s << longAgo
            << u"2024-01-15T10:00:00+01:00"_s << false;
        QTest::newRow("a last run after now (the clock was set back)")
            << nightly << true << u"2024-01-16T02:00:07+01:00"_s << longAgo
            << u"2024-01-15T10:00:00+01:00"_s << false;

        // The schedule changed from 02:00 to 09:00 on the 14th at noon, after the 02:00 run,
        // and the app was closed right after.
        const QString morning = u"0 9 * * *"_s;
        // The span opens at the later of the two moments. Counted from the last run at 02:00:07,
        // the 09:00 of the 14th would be missed, but the save at 12:00 comes after it.
        QTest::newRow("changed, then closed: the new time of that day came before the change")
            << morning << true << u"2024-01-14T02:00:07+01:00"_s << u"2024-01-14T12:00:00+01:00"_s
            << u"2024-01-14T20:00:00+01:00"_s << false;
        QTest::newRow("changed, then closed over the new time")
            << morning << true << u"2024-01-14T02:00:07+01:00"_s << u"2024-01-14T12:00:00+01:00"_s
            << u"2024-01-15T10:00:00+01:00"_s << true;
        QTest::newRow("changed, then closed over the old time only")
            << morning << true << u"2024-01-14T02:00:07+01:00"_s << u"2024-01-14T12:00:00+01:00"_s
            << u"2024-01-15T08:59:00+01:00"_s << false;

        // Spring: 02:00 to 03:00 on 31 March 2024 does not exist; 02:30 runs at 03:00.
        const QString halfPastTwo = u"30 2 * * *"_s;
        QTest::newRow("spring day: the skipped 02:30 ran at 03:00 while closed")
            << halfPastTwo << true << u"2024-03-30T02:30:05+01:00"_s << longAgo
            << u"2024-03-31T03:10:00+02:00"_s << true;
        QTest::newRow("spring day: started at 01:59, before the gap")
            << halfPastTwo << true << u"2024-03-30T02:30:05+01:00"_s << longAgo
            << u"2024-03-31T01:59:00+01:00"_s << false;
        QTest::newRow("spring day: ran at 03:00, closed and started again at 04:00")
            << halfPastTwo << true << u"2024-03-31T03:00:04+02:00"_s << longAgo
            << u"2024-03-31T04:00:00+02:00"_s << false;
        // Autumn: 02:00 to 03:00 on 27 October 2024 occurs twice; 02:30 runs at its first.
        QTest::newRow("autumn day: the repeated 02:30 is not run again")
            << halfPastTwo << true << u"2024-10-27T02:30:05+02:00"_s << longAgo
            << u"2024-10-27T02:40:00+01:00"_s << false;
        // In UTC the first 02:30 is 00:30 and this start is 01:10, so the run was missed although
        // the wall clock reads earlier. Comparing bare wall times would answer no.
        QTest::newRow("autumn day: closed over the first 02:30")
            << halfPastTwo << true << u"2024-10-26T02:30:05+02:00"_s << longAgo
            << u"2024-10-27T02:10:00+01:00"_s << true;
        // An hourly text has an occurrence in both 02:00 hours: the one at 00:30 UTC ran, the one
        // at 01:30 UTC did not, and the start is at 01:40 UTC.
        QTest::newRow("autumn day: an hourly job missed the repeated 02:30")
            << u"30 * * * *"_s << true << u"2024-10-27T02:30:05+02:00"_s << longAgo
            << u"2024-10-27T02:40:00+01:00"_s << true;
        // The save at 01:45 UTC comes after the day's single run at 00:30 UTC, so nothing is due
        // by noon.
        QTest::newRow("autumn day: saved in the second 02:00 hour, after its 02:30")
            << halfPastTwo << true << QString() << u"2024-10-27T02:45:00+01:00"_s
            << u"2024-10-27T12:00:00+01:00"_s << false;
    }

    void isRunMissed() {
        QFETCH(QString, cron);
        QFETCH(bool, isEnabled);
        QFETCH(QString, lastRun);
        QFETCH(QString, savedAt);
        QFETCH(QString, now);
        QFETCH(bool, missed);
        JobConfig job;
        job.SetScheduleTypeIndex(4);
        job.SetCronExpression(cron);
        job.SetIsEnabled(isEnabled);
        job.SetLastRun(At(lastRun));
        job.SetScheduleSavedAt(At(savedAt));
        QVERIFY(At(now)->isValid());

        // The conversion keeps the instant but swaps the text's fixed offset for the system zone,
        // so 02:40+01:00 on the autumn day stays the second 02:40.
        QCOMPARE(MissedRunCheck::IsRunMissed(job, At(now)->toLocalTime()), missed);
    }
};

QTEST_GUILESS_MAIN(MissedRunCheckTest)
#include "MissedRunCheckTest.moc"
