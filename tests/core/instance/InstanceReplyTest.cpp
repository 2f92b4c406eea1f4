/*
 * Checks how a run's outcome becomes an exit code, and how a reply with such a code and its texts
 * is written as one line of JSON and read back. The reading tests pair each line with whether it
 * must be accepted, and the last test sends a reply through both directions.
 */
#include "core/instance/InstanceReply.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ExecutionOutcome)
Q_DECLARE_METATYPE(InstanceReply)

class InstanceReplyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The exit code of --run --wait for every way a run can end.
    void exitCodeFor_data() {
        QTest::addColumn<ExecutionOutcome>("outcome");
        QTest::addColumn<int>("exitCode");

        using Kind = ExecutionOutcome::Kind;
        // Robocopy's codes below 8 mean success, so 7 and 8 mark the border between 0 and 1.
        QTest::newRow("nothing to copy") << ExecutionOutcome{Kind::Completed, 0} << 0;
        QTest::newRow("files copied") << ExecutionOutcome{Kind::Completed, 1} << 0;
        QTest::newRow("last success code") << ExecutionOutcome{Kind::Completed, 7} << 0;
        QTest::newRow("first error code") << ExecutionOutcome{Kind::Completed, 8} << 1;
        QTest::newRow("fatal error") << ExecutionOutcome{Kind::Completed, 16} << 1;
        // The kind must be looked at before the code. These outcomes carry -1, which a bare "below
        // 8" test would take for success.
        QTest::newRow("canceled") << ExecutionOutcome{Kind::Canceled, -1} << 2;
        QTest::newRow("system error") << ExecutionOutcome{Kind::SystemError, -1} << 2;
        QTest::newRow("refused by the mirror guard") << ExecutionOutcome{Kind::Refused, -1} << 2;
        QTest::newRow("already queued or running") << ExecutionOutcome{Kind::NotAdmitted, -1} << 2;
    }

    void exitCodeFor() {
        QFETCH(ExecutionOutcome, outcome);
        QFETCH(int, exitCode);
        QCOMPARE(InstanceReply::ExitCodeFor(outcome), exitCode);
    }

    // The command line trusts nothing of a reply but what a reply can hold.
    void fromLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("isValid");
        QTest::addColumn<InstanceReply>("expected");

        // Members that are absent are read as empty texts; only the code is required.
        QTest::newRow("output") << R"({"exitCode":0,"output":"done"})"_ba << true
                                << InstanceReply{0, u"done"_s, QString()};
        // 3 is the highest code accepted, as 4 is refused below.
        QTest::newRow("error") << R"({"exitCode":3,"error":"no such job"})"_ba << true
                               << InstanceReply{3, QString(), u"no such job"_s};
        QTest::newRow("code alone")
            << R"({"exitCode":1})"_ba << true << InstanceReply{1, QString(), QString()};
        // Unknown members are ignored, so a reply may carry more than the reader knows.
        QTest::newRow("unknown member")
            << R"({"exitCode":2,"later":1})"_ba << true << InstanceReply{2, QString(), QString()};

        // Rows marked false must fail as a whole, and their expected reply is not compared.
        QTest::newRow("not JSON") << "ok"_ba << false << InstanceReply();
        QTest::newRow("array") << "[0]"_ba << false << InstanceReply();
        QTest::newRow("no code") << R"({"output":"x"})"_ba << false << InstanceReply();
        QTest::newRow("code as text") << R"({"exitCode":"0"})"_ba << false << InstanceReply();
        QTest::newRow("code below range") << R"({"exitCode":-1})"_ba << false << InstanceReply();
        QTest::newRow("code above range") << R"({"exitCode":4})"_ba << false << InstanceReply();
        // Cutting the fraction off would turn 0.5 into 0 and report success.
        QTest::newRow("fraction") << R"({"exitCode":0.5})"_ba << false << InstanceReply();
        // A number this large fits no integer type, so the range has to be checked before it is
        // converted.
        QTest::newRow("huge") << R"({"exitCode":1e300})"_ba << false << InstanceReply();
        // A text of the wrong type makes the whole reply invalid, even though its code is fine.
        QTest::newRow("output as number")
            << R"({"exitCode":0,"output":5})"_ba << false << InstanceReply();
    }

    void fromLine() {
        QFETCH(QByteArray, line);
        QFETCH(bool, isValid);
        QFETCH(InstanceReply, expected);

        const Result<InstanceReply> reply = InstanceReply::FromLine(line);
        QCOMPARE(reply.HasValue(), isValid);
        // A refused line has no value to read, so the comparison is made only for valid ones.
        if (isValid) {
            QCOMPARE(reply.Value(), expected);
        }
    }

    // The reader takes one line as one reply, so line breaks inside the texts must be escaped, and
    // ToLine adds none at the end either. Quotes, a tab and non-Latin letters must come back
    // unchanged too.
    void travelsAsOneLine() {
        const InstanceReply reply{0, u"first\tline\nsecond\n"_s, u"\"quoted\" 写真"_s};
        const QByteArray line = reply.ToLine();
        QVERIFY(!line.contains('\n'));
        const Result<InstanceReply> read = InstanceReply::FromLine(line);
        QVERIFY(read.HasValue());
        QCOMPARE(read.Value(), reply);
    }
};

QTEST_GUILESS_MAIN(InstanceReplyTest)
#include "InstanceReplyTest.moc"
