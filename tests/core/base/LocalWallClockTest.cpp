/*
 * Compares LocalWallClock with Qt's own conversion to local time across a day centred on a chosen
 * moment, mostly a clock change. Each row switches the process to its zone, then a single clock
 * reads the moments in rising order, so that offsets it has remembered are used on both sides of
 * the change. A zone that cannot be set skips the row.
 */
#include "core/base/LocalWallClock.h"

#include "support/TestTimeZone.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The remembered offsets must give what the system gives for every moment, above all next to
// clock changes; one clock reads a whole run of moments, as a long log does.
class LocalWallClockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { qunsetenv("TZ"); }

    void readsLocalTimeAsTheSystemDoes_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("around");
        // At 01:00 UTC local time jumps from 02:00 to 03:00, so the offset goes from 3600 to 7200
        // seconds.
        QTest::newRow("spring forward") << "Europe/Berlin"_ba << Utc(2025, 3, 30, 1, 0);
        QTest::newRow("fall back") << "Europe/Berlin"_ba << Utc(2025, 10, 26, 1, 0);
        QTest::newRow("change at half past a UTC hour")
            << "America/St_Johns"_ba << Utc(2025, 3, 9, 5, 30);
        // The offset drops from 11 hours to 10 and a half, so a change need not be a whole hour.
        QTest::newRow("half-hour change") << "Australia/Lord_Howe"_ba << Utc(2025, 4, 5, 15, 0);
        // The offset goes from -10 to +14 hours, so the local date skips 30 December.
        QTest::newRow("change of a whole day") << "Pacific/Apia"_ba << Utc(2011, 12, 30, 10, 0);
        // Before the change the offset is 53 minutes 28 seconds, or 3208 seconds, which rounding
        // to minutes would spoil.
        QTest::newRow("local mean time with seconds") << "Europe/Berlin"_ba << Utc(1893, 4, 1, 0);
        QTest::newRow("no changes") << "UTC"_ba << Utc(2025, 6, 1, 12, 0);
    }

    void readsLocalTimeAsTheSystemDoes() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, around);
        if (!TestTimeZone::Use(zone)) {
            QSKIP(qPrintable(u"the local zone must be "_s + QString::fromLatin1(zone) +
                             u", and on Windows only the machine's zone is"_s));
        }
        // Created after the zone is set, so nothing it remembers can stem from the previous row's
        // zone.
        LocalWallClock clock;
        const qint64 from = around.toMSecsSinceEpoch() - 12 * 3'600'000;
        // The window runs from 12 hours before to 12 hours after. Steps of 420001 ms give 206
        // moments, and the odd millisecond shifts them off whole minutes, so fractions of a second
        // are compared too.
        for (qint64 msecs = from; msecs <= from + 24 * 3'600'000; msecs += 7 * 60'000 + 1) {
            const QDateTime moment = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
            const QDateTime local = moment.toLocalTime();
            const QDateTime fields = clock.FieldsOf(moment);
            QCOMPARE(fields.date(), local.date());
            QCOMPARE(fields.time(), local.time());
            QCOMPARE(clock.OffsetAt(msecs), local.offsetFromUtc());
            // A local date-time gives its own fields.
            QCOMPARE(clock.FieldsOf(local).time(), local.time());
        }
    }

private:
    static QDateTime Utc(int y, int mo, int d, int h, int mi = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
    }
};

QTEST_GUILESS_MAIN(LocalWallClockTest)
#include "LocalWallClockTest.moc"
