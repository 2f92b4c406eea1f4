/*
 * Feeds output lines to a RobocopyLineHandler and records what it passes to its progress and error
 * callbacks. Time comes from a FakeClock that moves only when a test advances it, so the
 * throttling is checked to the millisecond without sleeping. Progress is throttled while the count
 * of processed lines is not, so each report carries the number of lines counted up to then. Errors
 * go out for every matching line, whatever the clock says.
 */
#include "core/copy/RobocopyLineHandler.h"

#include "core/copy/RobocopyRunner.h"
#include "support/FakeClock.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One step of a run: let `advanceMs` pass on the clock, then hand over `line`.
struct Step {
    int advanceMs;
    QString line;
};

// What is compared of a progress report, together with the clock's reading when it arrived.
struct Report {
    qint64 processedFiles;
    QString currentFile;
    int atMs;

    bool operator==(const Report&) const = default;
};

// Qt Test finds this by argument type and prints a differing report with it. It frees the result
// with delete[], which is why the text comes from qstrdup.
char* toString(const Report& report) {
    return qstrdup(QByteArray("(" + QByteArray::number(report.processedFiles) + ", " +
                              report.currentFile.toUtf8() + ", @" +
                              QByteArray::number(report.atMs) + ")")
                       .constData());
}

// Names each line after the moment it arrives: Continuous(100, 3500) gives 35 steps, from "New
// File 100" to "New File 3500". The end is included, and everyMs must be above zero or the loop
// does not end.
QList<Step> Continuous(int everyMs, int untilMs) {
    QList<Step> steps;
    for (int at = everyMs; at <= untilMs; at += everyMs) {
        steps.append({everyMs, u"New File %1"_s.arg(at)});
    }
    return steps;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<Report>)

class RobocopyLineHandlerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ThrottlesProgressOnTheClock_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<Report>>("expected");

        // The wait is measured from the last report, not in fixed seconds. The line at 1000 ms is
        // too early, the one at 1100 reports 11 lines; 2100 is again exactly 1000 ms later, so the
        // next report comes at 2200 with 22.
        QTest::newRow("lines for 3.5 s: one report per second, each more than 1 s apart")
            << Continuous(100, 3500)
            << QList<Report>{{11, u"New File 1100"_s, 1100},
                             {22, u"New File 2200"_s, 2200},
                             {33, u"New File 3300"_s, 3300}};
        // Ninety-nine lines are counted, the last at 990 ms, and there is no closing report for
        // them.
        QTest::newRow("a run that ends within its first second reports nothing")
            << Continuous(10, 990) << QList<Report>{};
        // The first second runs from the clock's start: a comes at 1000 and waits, b at 1001
        // reports. After that c is 1000 ms later and waits, d is 1001 ms later and reports.
        QTest::newRow("exactly 1000 ms is not enough, 1 ms more is")
            << QList<Step>{{1000, u"a"_s}, {1, u"b"_s}, {1000, u"c"_s}, {1, u"d"_s}}
            << QList<Report>{{2, u"b"_s, 1001}, {4, u"d"_s, 2002}};
        // At 1510 ms a report is due, but the three lines that do not count leave it to b, which
        // is the second line counted and is reported trimmed. A line starting with dashes is a
        // separator even when it holds an error marker.
        QTest::newRow("blank and separator lines neither count nor report")
            << QList<Step>{{10, u"a"_s},
                           {1500, u"   "_s},
                           {0, u"\t------------------------------"_s},
                           {0, u"-- ERROR 5 (0x00000005) in a separator"_s},
                           {0, u"  b  "_s}}
            << QList<Report>{{2, u"b"_s, 1510}};
        QTest::newRow("error lines count and may carry the report")
            << QList<Step>{{10, u"a"_s},
                           {2000, u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File x"_s}}
            << QList<Report>{
                   {2, u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File x"_s, 2010}};
    }

    void ThrottlesProgressOnTheClock() {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<Report>, expected);
        FakeClock clock;
        QList<Report> reports;
        // Either callback may be left empty: no error callback is given here, though one row holds
        // an error line, and the error test gives no progress callback.
        RobocopyLineHandler handler(u"Job"_s, clock, std::make_shared<std::mutex>(),
                                    [&](const ProgressReport& report) {
                                        // While lines come in the total is not known, so every
                                        // report is marked as scanning, with zero for percentage
                                        // and total.
                                        QVERIFY(report.IsScanning);
                                        QCOMPARE(report.Percent, 0.0);
                                        QCOMPARE(report.TotalFiles, 0);
                                        reports.append(
                                            {report.ProcessedFiles, report.CurrentFile,
                                             static_cast<int>(clock.TickCount().count())});
                                    },
                                    {});
        for (const Step& step : steps) {
            clock.Advance(std::chrono::milliseconds(step.advanceMs));
            handler.HandleLine(step.line);
        }
        QCOMPARE(reports, expected);
    }

    // Error entries are not throttled and are stamped on the injected clock.
    void ReportsEveryErrorLineAtOnce() {
        // The clock is never advanced here, so an error held back by the progress throttle would
        // not arrive at all.
        FakeClock clock;
        QList<ErrorLogItem> errors;
        RobocopyLineHandler handler(u"Nightly"_s, clock, std::make_shared<std::mutex>(), {},
                                    [&](const ErrorLogItem& item) { errors.append(item); });
        // The leading blanks and the carriage return are gone from the entry expected below.
        handler.HandleLine(
            u"  2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File C:\\a.txt\r"_s);
        handler.HandleLine(u"Access is denied."_s);
        handler.HandleLine(u"\tNew File\t\t  12\tb.txt"_s);
        // Counted as a processed line but not reported as an error, although it begins with ERROR.
        handler.HandleLine(u"ERROR: RETRY LIMIT EXCEEDED."_s);

        QCOMPARE(errors.size(), 2);
        // The whole trimmed line goes into FilePath; the message is a fixed text.
        QCOMPARE(errors[0].FilePath,
                 u"2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File C:\\a.txt"_s);
        QCOMPARE(errors[1].FilePath, u"Access is denied."_s);
        for (const ErrorLogItem& item : errors) {
            QCOMPARE(item.JobName, u"Nightly"_s);
            QCOMPARE(item.Message, u"Transfer error detected"_s);
            QCOMPARE(item.LogType, u"ERROR"_s);
            QCOMPARE(item.Timestamp, clock.Now());
        }
        // All four lines count, the two that raised errors included.
        QCOMPARE(handler.ProcessedFiles(), 4);
    }
};

QTEST_GUILESS_MAIN(RobocopyLineHandlerTest)
#include "RobocopyLineHandlerTest.moc"
