/*
 * A log entry is tested as a plain value: what a new one contains, how it takes a given time, and
 * whether it survives a trip through QVariant. The tests read its public fields directly and rely
 * on its equality operator.
 */
#include "core/model/ErrorLogItem.h"

#include <QTest>

using namespace Qt::StringLiterals;

class ErrorLogItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void NewEntryIsStampedNowAsAnEmptyInfo() {
        // The clock is read on both sides of the construction, so the stamp can be checked without
        // knowing the exact time.
        const QDateTime before = QDateTime::currentDateTime();
        const ErrorLogItem item;
        const QDateTime after = QDateTime::currentDateTime();

        QVERIFY(item.Timestamp >= before && item.Timestamp <= after);
        QCOMPARE(item.Timestamp.timeSpec(), Qt::LocalTime);
        QCOMPARE(item.JobName, u""_s);
        // A null string would pass the comparison with an empty one, hence the separate null
        // checks.
        QVERIFY(!item.JobName.isNull());
        QVERIFY(!item.FilePath.isNull());
        QVERIFY(!item.Message.isNull());
        QCOMPARE(item.LogType, u"INFO"_s);
    }

    void EntryTakesAGivenTimestamp() {
        const QDateTime stamp(QDate(2025, 1, 31), QTime(2, 0, 5, 250));

        const ErrorLogItem item(stamp);

        QCOMPARE(item.Timestamp, stamp);
        QCOMPARE(item.LogType, ErrorLogItem::LogTypeInfo());
    }

    void EntryIsAValueThatQtCanCarry() {
        ErrorLogItem item(QDateTime(QDate(2025, 1, 31), QTime(2, 0)));
        item.JobName = u"写真"_s;
        item.FilePath = u"2025/01/31 02:00:00 ERROR 5 (0x00000005) Copying File C:\\a.txt"_s;
        item.Message = u"Transfer error detected"_s;
        item.LogType = ErrorLogItem::LogTypeError();

        const QVariant carried = QVariant::fromValue(item);

        QCOMPARE(carried.value<ErrorLogItem>(), item);
        ErrorLogItem other = item;
        other.Message = u"x"_s;
        // A difference in one field, here the message, is enough to make two entries unequal.
        QVERIFY(!(other == item));
    }
};

QTEST_GUILESS_MAIN(ErrorLogItemTest)
#include "ErrorLogItemTest.moc"
