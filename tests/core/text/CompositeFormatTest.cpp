/*
 * Checks how CompositeFormat::Format puts a list of arguments into the numbered placeholders of a
 * text. The rows of format_data each give a format, its arguments and the exact result, and format
 * runs once for each row. Text that is no usable placeholder is expected back unchanged, not as an
 * error.
 */
#include "core/text/CompositeFormat.h"

#include <QTest>

using namespace Qt::StringLiterals;

class CompositeFormatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void format_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one placeholder") << u"Job {0}"_s << QStringList{u"3"_s} << u"Job 3"_s;
        QTest::newRow("order of the arguments")
            << u"{1} before {0}"_s << QStringList{u"a"_s, u"b"_s} << u"b before a"_s;
        QTest::newRow("repeated placeholder") << u"{0}{0}"_s << QStringList{u"x"_s} << u"xx"_s;
        // Argument 2 itself holds {1} and {0}. Replacing over the whole text in the order 2, 1, 0
        // would turn them into 12 and Job, so inserted text must not be scanned again.
        QTest::newRow("argument is not expanded again")
            << u"[{0} Processed: {1}] {2}"_s
            << QStringList{u"Job"_s, u"12"_s, u"C:\\a {1} {0}.txt"_s}
            << u"[Job Processed: 12] C:\\a {1} {0}.txt"_s;
        QTest::newRow("line break kept")
            << u"Backup started\r\n({0})"_s << QStringList{u"Manual Run"_s}
            << u"Backup started\r\n(Manual Run)"_s;
        // Eleven arguments make index 10 valid; reading a single digit would pick argument 1.
        QTest::newRow("two digits")
            << u"{10}"_s << QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s,  u"5"_s,
                                        u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"ten"_s}
            << u"ten"_s;
        QTest::newRow("doubled braces")
            << u"{{0}} is {0}"_s << QStringList{u"x"_s} << u"{0} is x"_s;
        QTest::newRow("missing argument kept")
            << u"{0} and {2}"_s << QStringList{u"a"_s} << u"a and {2}"_s;
        QTest::newRow("not an index")
            << u"{x} {} {-1} { 0} {+0}"_s << QStringList{u"a"_s} << u"{x} {} {-1} { 0} {+0}"_s;
        // The number exceeds 2147483647, the largest 32-bit int, and must not wrap round to a
        // valid index.
        QTest::newRow("index beyond int")
            << u"{99999999999}"_s << QStringList{u"a"_s} << u"{99999999999}"_s;
        QTest::newRow("unclosed") << u"tail {0"_s << QStringList{u"a"_s} << u"tail {0"_s;
        QTest::newRow("lone closing brace") << u"a } b"_s << QStringList() << u"a } b"_s;
        QTest::newRow("empty") << QString() << QStringList{u"a"_s} << QString();
    }

    void format() {
        QFETCH(QString, format);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(CompositeFormat::Format(format, arguments), expected);
    }
};

QTEST_GUILESS_MAIN(CompositeFormatTest)
#include "CompositeFormatTest.moc"
