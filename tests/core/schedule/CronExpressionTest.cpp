/*
 * Checks CronExpression against fixed tables and against a slow reference search. The tables cover
 * next times, refused texts with their reasons, the texts JobConfig derives, and daylight-saving
 * changes up to and beyond 2037. Start and result are in UTC, and the zone is passed separately.
 * NextOccurrences feeds each result of Next back in as the following start, which relies on Next
 * being strictly later than its argument. BruteForceOccurrences gets its list from Matches and the
 * zone's offsets alone, so it shares none of the search in Next.
 */
#include "core/schedule/CronExpression.h"

#include "core/model/JobConfig.h"
#include "core/text/AppStrings.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;

QDateTime Utc(const QString& iso) {
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC();
}

// For texts a test takes to be valid. The helper has a value to return and cannot fail the running
// test, so a text that does not parse ends the whole program with its reason.
CronExpression ParseOrFail(const QString& text) {
    const Result<CronExpression> parsed = CronExpression::Parse(text);
    if (!parsed) {
        qFatal("%s does not parse: %s", qPrintable(text), qPrintable(parsed.Error()));
    }
    return parsed.Value();
}

// The first `count` occurrences after `fromUtc`, as ISO texts in UTC.
QStringList NextOccurrences(const CronExpression& expression, QDateTime fromUtc,
                            const QTimeZone& zone, int count) {
    QStringList result;
    for (int i = 0; i < count; ++i) {
        const std::optional<QDateTime> next = expression.Next(fromUtc, zone);
        // A list cut short here differs in length from the expected one, so the comparison in the
        // test fails without a special case.
        if (!next) {
            break;
        }
        result.append(next->toString(Qt::ISODate));
        fromUtc = *next;
    }
    return result;
}

// The reference the evaluator is checked against: every UTC minute of a window, one by one,
// read as wall-clock time of the zone. With fixed hours a matching wall-clock time counts at its
// first appearance only, and times that a jump forward skipped count at the first minute after
// the jump; following real time, every minute whose reading matches counts.
QList<qint64> BruteForceOccurrences(const CronExpression& expression, const QTimeZone& zone,
                                    qint64 startMs, qint64 endMs, bool followsRealTime) {
    const auto wallAt = [&zone](qint64 utcMs) {
        // A wall-clock reading is kept as the milliseconds of a UTC time that shows the same
        // digits, so readings can be compared and stepped through as plain numbers. In Berlin
        // 2024-03-31T01:00Z has an offset of 7200 s and gives the number for 03:00.
        return utcMs + zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc())) *
                           qint64{1000};
    };
    const auto matches = [&expression](qint64 wallMs) {
        // Reading the number back as UTC returns the wall-clock digits. Using the zone here would
        // add its offset a second time.
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(wallMs, QTimeZone::utc());
        return expression.Matches(wall.date(), wall.time().hour(), wall.time().minute());
    };
    QList<qint64> result;
    // Starting from the minute before the window lets a jump that falls on the very first minute
    // be noticed.
    qint64 previousWall = wallAt(startMs - kMinuteMs);
    // The highest reading so far. It differs from previousWall only after the clock was set back,
    // and until the clock passes it again the readings are repeats.
    qint64 latestWall = previousWall;
    for (qint64 t = startMs; t < endMs; t += kMinuteMs) {
        const qint64 wall = wallAt(t);
        bool hit = false;
        if (followsRealTime) {
            hit = matches(wall);
        } else {
            // In Berlin on 2024-10-27 the reading goes from 02:59 back to 02:00. latestWall stays
            // at 02:59, so the second 02:30 is not greater and does not count; the next reading
            // that can count is 03:00.
            hit = wall > latestWall && matches(wall);
            // In a normal minute previousWall + 1 minute equals wall and the loop does not run.
            // When 01:59 is followed by 03:00, it walks 02:00 to 02:59, and a match there counts
            // at the minute that reads 03:00. It stops at the first hit, so two skipped times give
            // one occurrence.
            for (qint64 skipped = previousWall + kMinuteMs; !hit && skipped < wall;
                 skipped += kMinuteMs) {
                hit = skipped > latestWall && matches(skipped);
            }
        }
        if (hit) {
            result.append(t);
        }
        latestWall = std::max(latestWall, wall);
        previousWall = wall;
    }
    return result;
}

} // namespace

class CronExpressionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The reasons for refused texts depend on the language, and the tables below hold the English
    // ones.
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    void findsTheNextTime_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("from");
        // Empty: no occurrence.
        QTest::addColumn<QString>("expected");
        QTest::newRow("every minute")
            << u"* * * * *"_s << u"2024-05-10T10:00:30Z"_s << u"2024-05-10T10:01:00Z"_s;
        QTest::newRow("strictly after an occurrence")
            << u"0 * * * *"_s << u"2024-05-10T11:00:00Z"_s << u"2024-05-10T12:00:00Z"_s;
        QTest::newRow("a millisecond before")
            << u"0 * * * *"_s << u"2024-05-10T10:59:59.999Z"_s << u"2024-05-10T11:00:00Z"_s;
        QTest::newRow("minute step")
            << u"*/15 * * * *"_s << u"2024-05-10T10:16:00Z"_s << u"2024-05-10T10:30:00Z"_s;
        // The range with its step gives hours 1, 3, 5, 7 and 9. At 09:30 the last of them has
        // passed, so the next is 01:00 the day after.
        QTest::newRow("range step rolls to the next day")
            << u"0 1-10/2 * * *"_s << u"2024-05-10T09:30:00Z"_s << u"2024-05-11T01:00:00Z"_s;
        QTest::newRow("list") << u"5,10,50 * * * *"_s << u"2024-05-10T10:11:00Z"_s
                              << u"2024-05-10T10:50:00Z"_s;
        QTest::newRow("blanks and tabs between fields")
            << u"  5\t10 * *   * "_s << u"2024-05-10T10:11:00Z"_s << u"2024-05-11T10:05:00Z"_s;
        QTest::newRow("month names in any case")
            << u"0 0 1 jan,Jul *"_s << u"2024-05-10T00:00:00Z"_s << u"2024-07-01T00:00:00Z"_s;
        // 10 May 2024 is a Friday, and its 09:00 is already over at 10:00.
        QTest::newRow("weekday name range, Friday to Monday")
            << u"0 9 * * MON-fri"_s << u"2024-05-10T10:00:00Z"_s << u"2024-05-13T09:00:00Z"_s;
        QTest::newRow("0 is Sunday")
            << u"0 9 * * 0"_s << u"2024-05-10T10:00:00Z"_s << u"2024-05-12T09:00:00Z"_s;
        QTest::newRow("7 is Sunday")
            << u"0 9 * * 7"_s << u"2024-05-10T10:00:00Z"_s << u"2024-05-12T09:00:00Z"_s;
        QTest::newRow("weekday range up to 7")
            << u"0 9 * * 5-7"_s << u"2024-05-11T10:00:00Z"_s << u"2024-05-12T09:00:00Z"_s;
        // With both day fields restricted, a day that matches either one counts. From Friday the
        // 10th, the 13th, a Monday, comes before Friday the 17th.
        QTest::newRow("both day fields: the 13th before the next Friday")
            << u"0 0 13 * 5"_s << u"2024-05-10T01:00:00Z"_s << u"2024-05-13T00:00:00Z"_s;
        QTest::newRow("both day fields: a Friday before the next 13th")
            << u"0 0 13 * 5"_s << u"2024-05-13T01:00:00Z"_s << u"2024-05-17T00:00:00Z"_s;
        QTest::newRow("weekday alone")
            << u"0 0 * * 5"_s << u"2024-05-11T00:00:00Z"_s << u"2024-05-17T00:00:00Z"_s;
        // A day of month that starts with * does not count as restricted, so both fields have to
        // match. 6 May is a Monday but even, which leaves the 13th. If either field were enough,
        // the answer would be 3 May.
        QTest::newRow("a stepped day of month is no restriction: odd days that are Mondays")
            << u"0 0 */2 * 1"_s << u"2024-05-01T01:00:00Z"_s << u"2024-05-13T00:00:00Z"_s;
        QTest::newRow("31st only in long months")
            << u"0 0 31 * *"_s << u"2024-04-01T00:00:00Z"_s << u"2024-05-31T00:00:00Z"_s;
        QTest::newRow("31st after 31 January is 31 March")
            << u"0 0 31 * *"_s << u"2024-01-31T00:00:00Z"_s << u"2024-03-31T00:00:00Z"_s;
        QTest::newRow("29 February in the next leap year")
            << u"0 0 29 2 *"_s << u"2024-03-01T00:00:00Z"_s << u"2028-02-29T00:00:00Z"_s;
        // 2100 is divisible by 100 but not by 400 and so is no leap year. The search has to reach
        // eight years ahead to find 2104.
        QTest::newRow("29 February skips 2100")
            << u"0 0 29 2 *"_s << u"2096-03-01T00:00:00Z"_s << u"2104-02-29T00:00:00Z"_s;
        QTest::newRow("into the next year")
            << u"0 0 1 1 *"_s << u"2024-12-31T23:59:30Z"_s << u"2025-01-01T00:00:00Z"_s;
        // The search must come to an end and return nothing for a date that no year has.
        QTest::newRow("30 February never")
            << u"0 0 30 2 *"_s << u"2024-01-01T00:00:00Z"_s << QString();
        QTest::newRow("31 November never")
            << u"0 0 31 NOV *"_s << u"2024-01-01T00:00:00Z"_s << QString();
    }

    void findsTheNextTime() {
        QFETCH(QString, expression);
        QFETCH(QString, from);
        QFETCH(QString, expected);
        const std::optional<QDateTime> next =
            ParseOrFail(expression).Next(Utc(from), QTimeZone::utc());
        QCOMPARE(next.has_value(), !expected.isEmpty());
        if (next) {
            QCOMPARE(*next, Utc(expected));
            // Comparing two QDateTime values compares the moments only, so a result in local time
            // would pass the line above. The time spec is therefore checked on its own.
            QCOMPARE(next->timeSpec(), Qt::UTC);
        }
    }

    void refusesMalformedTextWithAReason_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        const QString fieldCount =
            u"A cron expression has 5 fields (minute hour day month weekday); this one has %1."_s;
        QTest::newRow("empty") << u""_s << u"The cron expression is empty."_s;
        QTest::newRow("blanks") << u" \t "_s << u"The cron expression is empty."_s;
        QTest::newRow("six fields, with seconds") << u"0 0 2 * * *"_s << fieldCount.arg(6);
        QTest::newRow("four fields") << u"0 2 * *"_s << fieldCount.arg(4);
        QTest::newRow("minute 60") << u"60 * * * *"_s << u"Minute field: 60 is outside 0 to 59."_s;
        QTest::newRow("hour 24") << u"0 24 * * *"_s << u"Hour field: 24 is outside 0 to 23."_s;
        QTest::newRow("day 0") << u"0 0 0 * *"_s << u"Day of month field: 0 is outside 1 to 31."_s;
        QTest::newRow("day 32") << u"0 0 32 * *"_s
                                << u"Day of month field: 32 is outside 1 to 31."_s;
        QTest::newRow("month 13") << u"0 0 * 13 *"_s << u"Month field: 13 is outside 1 to 12."_s;
        QTest::newRow("weekday 8")
            << u"0 0 * * 8"_s << u"Day of week field: 8 is outside 0 to 7."_s;
        // The value 5 would be in range, but the text is refused for its length, and the reason
        // quotes it as typed.
        QTest::newRow("a long number")
            << u"0005 * * * *"_s << u"Minute field: 0005 is outside 0 to 59."_s;
        // The minus is read as the sign of a range, so what is missing is the number in front of
        // it, and the reason quotes an empty text.
        QTest::newRow("negative") << u"-1 * * * *"_s
                                  << u"Minute field: \"\" is not a number or a name."_s;
        QTest::newRow("a word") << u"abc * * * *"_s
                                << u"Minute field: \"abc\" is not a number or a name."_s;
        QTest::newRow("a weekday name as month")
            << u"0 0 * MON *"_s << u"Month field: \"MON\" is not a number or a name."_s;
        QTest::newRow("a backward range")
            << u"5-1 * * * *"_s << u"Minute field: the range \"5-1\" ends before it starts."_s;
        QTest::newRow("step 0")
            << u"*/0 * * * *"_s
            << u"Minute field: the step in \"*/0\" must be a whole number from 1 to the field's span."_s;
        // The hour field spans 24 values, so 24 is the largest step and 25 is the first one
        // refused.
        QTest::newRow("step beyond the span")
            << u"0 */25 * * *"_s
            << u"Hour field: the step in \"*/25\" must be a whole number from 1 to the field's span."_s;
        QTest::newRow("a step after a single value")
            << u"5/10 * * * *"_s
            << u"Minute field: a step needs * or a range before it, as in \"*/15\" or \"1-10/2\" (not \"5/10\")."_s;
        QTest::newRow("an empty list entry")
            << u"1,,2 * * * *"_s << u"Minute field: a list entry is empty."_s;
        QTest::newRow("a question mark")
            << u"0 0 ? * *"_s << u"Day of month field: \"?\" is not a number or a name."_s;
        // Names are compared in ASCII: Unicode case folding would read a long s as "s".
        QTest::newRow("a weekday name with a long s")
            << u"0 0 * * \u017Fun"_s
            << u"Day of week field: \"\u017Fun\" is not a number or a name."_s;
        QTest::newRow("a month name with a long s")
            << u"0 0 * \u017Fep *"_s << u"Month field: \"\u017Fep\" is not a number or a name."_s;
    }

    void refusesMalformedTextWithAReason() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const Result<CronExpression> parsed = CronExpression::Parse(text);
        QVERIFY(!parsed);
        QCOMPARE(parsed.Error(), reason);
    }

    void aReasonIsInTheCurrentLanguage() {
        AppStrings::SetCulture(QLocale(QLocale::Japanese));
        const Result<CronExpression> parsed = CronExpression::Parse(u"0 24 * * *");
        // English is restored before the comparison, because a failing QCOMPARE returns at once
        // and would leave Japanese set for the tests that follow. It also shows that the reason is
        // fixed when Parse runs, not when Error is read.
        AppStrings::SetCulture(QLocale(QLocale::English));
        QCOMPARE(parsed.Error(), u"時フィールド: 24 は 0～23 の範囲外です。"_s);
    }

    // The texts the job record derives from its schedule fields, read in local time.
    void derivedSchedules_data() {
        // In the rows, type 0 is daily, 1 hourly, 2 weekly and 3 monthly. Fields that a type does
        // not use still get a value, which must not show up in the text: the hourly row sets hour
        // 2 and yet expects "15 * * * *".
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("cron");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("expected");
        // Berlin is two hours ahead of UTC in May.
        QTest::newRow("daily at the default 02:00")
            << 0 << 2 << 0 << 1 << 1 << u"0 2 * * *"_s << u"2024-05-10T03:00:00Z"_s
            << u"2024-05-11T00:00:00Z"_s;
        // 23:59 in Berlin is 21:59 UTC, which is exactly the start, so the answer is a day later.
        QTest::newRow("daily at 23:59") << 0 << 23 << 59 << 1 << 1 << u"59 23 * * *"_s
                                        << u"2024-05-10T21:59:00Z"_s << u"2024-05-11T21:59:00Z"_s;
        QTest::newRow("hourly at 15") << 1 << 2 << 15 << 1 << 1 << u"15 * * * *"_s
                                      << u"2024-05-10T08:20:00Z"_s << u"2024-05-10T09:15:00Z"_s;
        QTest::newRow("weekly on Sunday") << 2 << 9 << 30 << 0 << 1 << u"30 9 * * 0"_s
                                          << u"2024-05-10T12:00:00Z"_s << u"2024-05-12T07:30:00Z"_s;
        QTest::newRow("weekly on Saturday")
            << 2 << 9 << 30 << 6 << 1 << u"30 9 * * 6"_s << u"2024-05-10T12:00:00Z"_s
            << u"2024-05-11T07:30:00Z"_s;
        // June has no 31st, so the answer is 31 July. 01:00 in Berlin is 23:00 UTC on the day
        // before.
        QTest::newRow("monthly on the 31st skips June")
            << 3 << 1 << 0 << 1 << 31 << u"0 1 31 * *"_s << u"2024-06-01T00:00:00Z"_s
            << u"2024-07-30T23:00:00Z"_s;
        QTest::newRow("monthly on the 1st")
            << 3 << 0 << 0 << 1 << 1 << u"0 0 1 * *"_s << u"2024-05-10T00:00:00Z"_s
            << u"2024-05-31T22:00:00Z"_s;
        // The job record writes the hour into the text as it is, and it is Parse that refuses it.
        // An empty expected time stands for that refusal.
        QTest::newRow("an hour the editor would refuse")
            << 0 << 24 << 0 << 1 << 1 << u"0 24 * * *"_s << u"2024-05-10T00:00:00Z"_s << QString();
        QTest::newRow("a weekday the editor would refuse")
            << 2 << 0 << 0 << 9 << 1 << u"0 0 * * 9"_s << u"2024-05-10T00:00:00Z"_s << QString();
    }

    void derivedSchedules() {
        QFETCH(int, type);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, weekday);
        QFETCH(int, day);
        QFETCH(QString, cron);
        QFETCH(QString, from);
        QFETCH(QString, expected);
        JobConfig job;
        job.SetScheduleTypeIndex(type);
        job.SetScheduleHour(hour);
        job.SetScheduleMinute(minute);
        job.SetScheduleDayOfWeek(weekday);
        job.SetScheduleDayOfMonth(day);
        QCOMPARE(job.CronExpression(), cron);
        const Result<CronExpression> parsed = CronExpression::Parse(job.CronExpression());
        QCOMPARE(parsed.HasValue(), !expected.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->Next(Utc(from), QTimeZone("Europe/Berlin")), Utc(expected));
        } else {
            QVERIFY(!parsed.Error().isEmpty());
        }
    }

    // The policy at daylight-saving changes, spelled out.
    void daylightSavingPolicy_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("expected");
        // At 01:00 UTC the clock jumps from 02:00 to 03:00, so the skipped 02:30 runs at that
        // moment. On the next day 02:30 exists again, at two hours ahead of UTC: 00:30 UTC.
        QTest::newRow("Berlin gap: 02:30 runs at 03:00 summer time")
            << "Europe/Berlin"_ba << u"30 2 * * *"_s << u"2024-03-30T12:00:00Z"_s
            << QStringList{u"2024-03-31T01:00:00Z"_s, u"2024-04-01T00:30:00Z"_s};
        // 02:00 and 02:30 are both skipped and would both fall on 01:00 UTC. They make one run,
        // and the next is 02:00 of the following day.
        QTest::newRow("Berlin gap: two skipped times run once")
            << "Europe/Berlin"_ba << u"0,30 2 * * *"_s << u"2024-03-30T12:00:00Z"_s
            << QStringList{u"2024-03-31T01:00:00Z"_s, u"2024-04-01T00:00:00Z"_s};
        // 02:30 comes twice, at 00:30 UTC in summer time and at 01:30 UTC in winter time. Only the
        // first counts, so the second result is already the next day's.
        QTest::newRow("Berlin overlap: 02:30 runs at its first occurrence")
            << "Europe/Berlin"_ba << u"30 2 * * *"_s << u"2024-10-26T12:00:00Z"_s
            << QStringList{u"2024-10-27T00:30:00Z"_s, u"2024-10-28T01:30:00Z"_s};
        // With * as the hour the schedule follows real time, so it keeps its distance of 60
        // minutes through the repeated hour: 02:30, 02:30 again, then 03:30.
        QTest::newRow("Berlin overlap: hourly runs in both 02:30s")
            << "Europe/Berlin"_ba << u"30 * * * *"_s << u"2024-10-26T23:45:00Z"_s
            << QStringList{u"2024-10-27T00:30:00Z"_s, u"2024-10-27T01:30:00Z"_s,
                           u"2024-10-27T02:30:00Z"_s};
        QTest::newRow("Berlin gap: hourly loses only 02:30")
            << "Europe/Berlin"_ba << u"30 * * * *"_s << u"2024-03-30T23:45:00Z"_s
            << QStringList{u"2024-03-31T00:30:00Z"_s, u"2024-03-31T01:30:00Z"_s};
        QTest::newRow("New York gap: 02:00 runs at 03:00 daylight time")
            << "America/New_York"_ba << u"0 2 * * *"_s << u"2024-03-09T12:00:00Z"_s
            << QStringList{u"2024-03-10T07:00:00Z"_s, u"2024-03-11T06:00:00Z"_s};
        QTest::newRow("New York overlap: 01:30 once")
            << "America/New_York"_ba << u"30 1 * * *"_s << u"2024-11-02T12:00:00Z"_s
            << QStringList{u"2024-11-03T05:30:00Z"_s, u"2024-11-04T06:30:00Z"_s};
        // The clock jumps from 02:00 to 02:30 at 15:30 UTC, from 10.5 to 11 hours ahead. A skipped
        // time runs at the end of the gap, however long the gap is.
        QTest::newRow("Lord Howe half-hour gap: 02:15 runs at 02:30")
            << "Australia/Lord_Howe"_ba << u"15 2 * * *"_s << u"2024-10-05T00:00:00Z"_s
            << QStringList{u"2024-10-05T15:30:00Z"_s, u"2024-10-06T15:15:00Z"_s};
        // At 15:00 UTC the clock goes from 02:00 back to 01:30. The first 01:45 is at 14:45 UTC;
        // the second, at 15:15 UTC on the same day, is passed over. The next result is 15:15 UTC a
        // day later.
        QTest::newRow("Lord Howe half-hour overlap: 01:45 once")
            << "Australia/Lord_Howe"_ba << u"45 1 * * *"_s << u"2024-04-06T00:00:00Z"_s
            << QStringList{u"2024-04-06T14:45:00Z"_s, u"2024-04-07T15:15:00Z"_s};
    }

    void daylightSavingPolicy() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expression);
        QFETCH(QString, from);
        QFETCH(QStringList, expected);
        QCOMPARE(NextOccurrences(ParseOrFail(expression), Utc(from), QTimeZone(zone),
                                 int(expected.size())),
                 expected);
    }

    // Zone files list transitions up to 2037 and leave the years after to the zone's rule. Each
    // search here begins before the last listed transition or before the end of 32-bit time
    // (2038-01-19T03:14:07Z), and the occurrences lie beyond.
    void followsTheZoneRuleBeyond2037_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Berlin: summer time in 2038 and 2039")
            << "Europe/Berlin"_ba << u"0 0 1 9 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2038-08-31T22:00:00Z"_s, u"2039-08-31T22:00:00Z"_s};
        // The start is the moment of the change itself, the edge between the listed transitions
        // and the rule.
        QTest::newRow("Berlin: from the last listed transition")
            << "Europe/Berlin"_ba << u"0 12 1 7 *"_s << u"2037-10-25T01:00:00Z"_s
            << QStringList{u"2038-07-01T10:00:00Z"_s, u"2039-07-01T10:00:00Z"_s};
        // 28 March 2038 is the day of the change, so 02:30 moves to 01:00 UTC. In 2039 the change
        // falls on the 27th, so on the 28th 02:30 exists and is 00:30 UTC.
        QTest::newRow("Berlin: the gap of 2038")
            << "Europe/Berlin"_ba << u"30 2 28 3 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2038-03-28T01:00:00Z"_s, u"2039-03-28T00:30:00Z"_s};
        QTest::newRow("Berlin: the repeated hour of 2038 runs once")
            << "Europe/Berlin"_ba << u"30 2 * 10 0"_s << u"2038-10-30T12:00:00Z"_s
            << QStringList{u"2038-10-31T00:30:00Z"_s, u"2039-10-02T00:30:00Z"_s};
        QTest::newRow("Berlin: leap day 2040 in winter time")
            << "Europe/Berlin"_ba << u"0 12 29 2 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2040-02-29T11:00:00Z"_s};
        QTest::newRow("New York: daylight time in 2038")
            << "America/New_York"_ba << u"0 0 1 9 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2038-09-01T04:00:00Z"_s, u"2039-09-01T04:00:00Z"_s};
        QTest::newRow("New York: the gap of 2038")
            << "America/New_York"_ba << u"30 2 14 3 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2038-03-14T07:00:00Z"_s, u"2039-03-14T06:30:00Z"_s};
        // Only in 2038 is 7 November the day of the change. The first 01:30 is then still daylight
        // time, 05:30 UTC; in the years before and after, standard time already applies and gives
        // 06:30 UTC.
        QTest::newRow("New York: the repeated hour of 2038 runs once")
            << "America/New_York"_ba << u"30 1 7 11 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2037-11-07T06:30:00Z"_s, u"2038-11-07T05:30:00Z"_s,
                           u"2039-11-07T06:30:00Z"_s};
        QTest::newRow("Lord Howe: standard time in 2038")
            << "Australia/Lord_Howe"_ba << u"0 0 1 9 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2038-08-31T13:30:00Z"_s, u"2039-08-31T13:30:00Z"_s};
        // 3 October 2037 is the day before that year's change, so 02:15 is 15:45 UTC. In 2038 the
        // change falls on the 3rd, and 02:15 moves to the end of the gap, 15:30 UTC.
        QTest::newRow("Lord Howe: half-hour gaps of 2037 and 2038")
            << "Australia/Lord_Howe"_ba << u"15 2 3 10 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2037-10-02T15:45:00Z"_s, u"2038-10-02T15:30:00Z"_s};
        QTest::newRow("Lord Howe: a wall time of standard time runs once")
            << "Australia/Lord_Howe"_ba << u"0 12 * 5 *"_s << u"2038-01-10T00:00:00Z"_s
            << QStringList{u"2038-05-01T01:30:00Z"_s, u"2038-05-02T01:30:00Z"_s};
        QTest::newRow("Lord Howe: the repeated half hour of 2038 runs once")
            << "Australia/Lord_Howe"_ba << u"45 1 * * *"_s << u"2038-04-03T00:00:00Z"_s
            << QStringList{u"2038-04-03T14:45:00Z"_s, u"2038-04-04T15:15:00Z"_s};
        // At 15:05 UTC the clock reads 01:35 for the second time. The 01:45 ten minutes later is a
        // repeat of the one at 14:45 UTC, before the start, so the search has to pass it over
        // although it never saw the first one.
        QTest::newRow("Lord Howe: from within the repeated half hour of 2038")
            << "Australia/Lord_Howe"_ba << u"45 1 * * *"_s << u"2038-04-03T15:05:00Z"_s
            << QStringList{u"2038-04-04T15:15:00Z"_s};
        QTest::newRow("Tokyo, without daylight saving")
            << "Asia/Tokyo"_ba << u"0 0 1 9 *"_s << u"2037-10-01T00:00:00Z"_s
            << QStringList{u"2038-08-31T15:00:00Z"_s, u"2039-08-31T15:00:00Z"_s};
    }

    void followsTheZoneRuleBeyond2037() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expression);
        QFETCH(QString, from);
        QFETCH(QStringList, expected);
        QCOMPARE(NextOccurrences(ParseOrFail(expression), Utc(from), QTimeZone(zone),
                                 int(expected.size())),
                 expected);
    }

    // Four days around each change of 2024 and of 2038 (the zone's rule, beyond the listed
    // transitions), minute by minute, against the reference search.
    void agreesWithTheMinuteByMinuteSearch_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("followsRealTime");
        QTest::addColumn<QStringList>("changes");
        // The flag says whether the schedule follows real time, and it depends on how the hour is
        // written, not on which hours result. "1-3/1" names the same hours as "1-3", yet its step
        // makes it true, while a plain number, list or range is false.
        const QList<QPair<QString, bool>> expressions{
            {u"30 2 * * *"_s, false},     {u"0 2 * * *"_s, false},   {u"30 1 * * *"_s, false},
            {u"45 1 * * *"_s, false},     {u"15 2 * * *"_s, false},  {u"* 2 * * *"_s, false},
            {u"0,30 1-3 * * *"_s, false}, {u"15 2 * * 0"_s, false},  {u"0 * * * *"_s, true},
            {u"*/5 * * * *"_s, true},     {u"30 */2 * * *"_s, true}, {u"15 1-3/1 * * *"_s, true},
            {u"* * * * *"_s, true}};
        const QList<QPair<QByteArray, QStringList>> zoneChanges{
            {"Europe/Berlin"_ba, {u"2024-03-31T01:00:00Z"_s, u"2024-10-27T01:00:00Z"_s}},
            {"America/New_York"_ba, {u"2024-03-10T07:00:00Z"_s, u"2024-11-03T06:00:00Z"_s}},
            {"Australia/Lord_Howe"_ba, {u"2024-04-06T15:00:00Z"_s, u"2024-10-05T15:30:00Z"_s}},
            {"Europe/Berlin"_ba, {u"2038-03-28T01:00:00Z"_s, u"2038-10-31T01:00:00Z"_s}},
            {"America/New_York"_ba, {u"2038-03-14T07:00:00Z"_s, u"2038-11-07T06:00:00Z"_s}},
            {"Australia/Lord_Howe"_ba, {u"2038-04-03T15:00:00Z"_s, u"2038-10-02T15:30:00Z"_s}}};
        for (const auto& [zone, changes] : zoneChanges) {
            for (const auto& [expression, followsRealTime] : expressions) {
                // The zones come up once for 2024 and once for 2038, so the year in front keeps
                // the row names apart. 6 entries with 13 expressions each give 78 rows.
                QTest::addRow("%s %s %s", qPrintable(changes.constFirst().left(4)),
                              zone.constData(), qPrintable(expression))
                    << zone << expression << followsRealTime << changes;
            }
        }
    }

    void agreesWithTheMinuteByMinuteSearch() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expression);
        QFETCH(bool, followsRealTime);
        QFETCH(QStringList, changes);
        const QTimeZone timeZone(zone);
        const CronExpression cron = ParseOrFail(expression);
        // The flag from the table also steers the reference search below, so it is first checked
        // against what the expression says of itself.
        QCOMPARE(cron.FollowsRealTime(), followsRealTime);
        for (const QString& change : changes) {
            const QDateTime changeUtc = Utc(change);
            // The offset must differ from the one a millisecond earlier. This proves that the zone
            // data in use has a change at this very moment; otherwise the window would hold
            // ordinary days and show nothing.
            QVERIFY(timeZone.offsetFromUtc(changeUtc) !=
                    timeZone.offsetFromUtc(changeUtc.addMSecs(-1)));
            const qint64 start = changeUtc.addDays(-2).toMSecsSinceEpoch();
            const qint64 end = changeUtc.addDays(2).toMSecsSinceEpoch();
            const QList<qint64> expected =
                BruteForceOccurrences(cron, timeZone, start, end, followsRealTime);
            QVERIFY(!expected.isEmpty());

            QList<qint64> chained;
            // Next looks strictly after its argument, so starting a millisecond early lets an
            // occurrence at the window's start count. The end is left out, as it is in the
            // reference.
            for (std::optional<QDateTime> next = cron.Next(
                     QDateTime::fromMSecsSinceEpoch(start - 1, QTimeZone::utc()), timeZone);
                 next && next->toMSecsSinceEpoch() < end; next = cron.Next(*next, timeZone)) {
                chained.append(next->toMSecsSinceEpoch());
            }
            QCOMPARE(chained, expected);

            // From odd moments in between, too.
            qsizetype index = 0;
            // The step of 7 minutes and 777 ms moves the starts through different seconds, so they
            // are not tied to whole minutes. Staying below the last expected time guarantees that
            // a later entry exists, so the index below cannot run off the list.
            for (qint64 from = start + 1234; from < expected.last(); from += 7 * kMinuteMs + 777) {
                // An occurrence equal to the start is passed over too, since Next must be strictly
                // later. The starts only grow, so the index never has to go back.
                while (expected[index] <= from) {
                    ++index;
                }
                const std::optional<QDateTime> next =
                    cron.Next(QDateTime::fromMSecsSinceEpoch(from, QTimeZone::utc()), timeZone);
                QVERIFY(next);
                QCOMPARE(next->toMSecsSinceEpoch(), expected[index]);
            }
        }
    }
};

QTEST_GUILESS_MAIN(CronExpressionTest)
#include "CronExpressionTest.moc"
