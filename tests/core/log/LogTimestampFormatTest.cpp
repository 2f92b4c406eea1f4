/*
 * One fixed moment is formatted under several locales to show that the order year, month, day and
 * the zero padding stay the same while the separators follow the locale. Each data row names a
 * locale and the exact text expected from it.
 */
#include "core/log/LogTimestampFormat.h"

#include <QTest>

using namespace Qt::StringLiterals;

class LogTimestampFormatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void Format_data() {
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invariant") << u"C"_s << u"2025/01/31 02:00:05"_s;
        QTest::newRow("english") << u"en_US"_s << u"2025/01/31 02:00:05"_s;
        QTest::newRow("japanese") << u"ja_JP"_s << u"2025/01/31 02:00:05"_s;
        // Date and time separators vary separately: German changes only the date, Finnish both.
        QTest::newRow("german dots") << u"de_DE"_s << u"2025.01.31 02:00:05"_s;
        QTest::newRow("swedish dashes") << u"sv_SE"_s << u"2025-01-31 02:00:05"_s;
        QTest::newRow("finnish time dots") << u"fi_FI"_s << u"2025.01.31 02.00.05"_s;
    }
    void Format() {
        QFETCH(QString, culture);
        QFETCH(QString, expected);
        // The 999 ms are cut off, not rounded, so the second stays 05.
        const QDateTime timestamp(QDate(2025, 1, 31), QTime(2, 0, 5, 999));
        QCOMPARE(LogTimestampFormat(QLocale(culture)).Format(timestamp), expected);
    }
};

QTEST_GUILESS_MAIN(LogTimestampFormatTest)
#include "LogTimestampFormatTest.moc"
