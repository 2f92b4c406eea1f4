/*
 * These tests pin the CSV export down to its bytes: a UTF-8 byte order mark, a header, then one
 * CRLF-ended row per entry with a bare timestamp and four quoted fields. Escaping and the
 * suggested file name are checked alone, and the whole writer is checked by reading back files
 * made in temporary directories. Failures are expected as a returned result with an error text.
 */
#include "core/log/LogCsvExporter.h"

#include "core/model/ErrorLogItem.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using TestFiles::ReadAll;
using TestFiles::WriteAll;

// The arguments follow the column order of the exported row, so a call reads like the line it
// should produce.
ErrorLogItem Entry(const QDateTime& timestamp, const QString& logType, const QString& jobName,
                   const QString& message, const QString& filePath) {
    ErrorLogItem entry(timestamp);
    entry.LogType = logType;
    entry.JobName = jobName;
    entry.Message = message;
    entry.FilePath = filePath;
    return entry;
}

// The first three bytes are the UTF-8 byte order mark. This is the whole file when there are no
// entries.
const QByteArray EmptyExport = "\xEF\xBB\xBF"
                               "Timestamp,LogType,JobName,Message,FilePath\r\n";

} // namespace

class LogCsvExporterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The field is wrapped in quotes whether it needs them or not, and each quote inside is
    // doubled. A text of two quotes thus becomes six: two doubled to four, plus the outer pair.
    // Null and empty both give a bare pair.
    void Escape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"Backup"_s << u"\"Backup\""_s;
        QTest::newRow("empty") << u""_s << u"\"\""_s;
        QTest::newRow("null") << QString() << u"\"\""_s;
        QTest::newRow("quote") << u"say \"hi\""_s << u"\"say \"\"hi\"\"\""_s;
        QTest::newRow("only quotes") << u"\"\""_s << u"\"\"\"\"\"\""_s;
        QTest::newRow("comma") << u"a,b"_s << u"\"a,b\""_s;
        QTest::newRow("line break kept")
            << u"done\r\n(Scheduled)"_s << u"\"done\r\n(Scheduled)\""_s;
        QTest::newRow("japanese") << u"バックアップ\"完了\""_s << u"\"バックアップ\"\"完了\"\"\""_s;
    }
    void Escape() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LogCsvExporter::Escape(text), expected);
    }

    void SuggestedFileName() {
        // The 250 ms must not show up in the name, which stops at whole seconds.
        const QDateTime now(QDate(2025, 1, 31), QTime(14, 3, 7, 250));
        QCOMPARE(LogCsvExporter::SuggestedFileName(now), u"ErrorLogs_20250131_140307.csv"_s);
    }

    void WritesExactBytes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.csv"_s);
        // The newer entry comes first, so any sorting by time would show. The first entry also has
        // a comma, quotes, a line break and a null path.
        const QList<ErrorLogItem> entries{
            Entry(QDateTime(QDate(2025, 2, 1), QTime(9, 5, 3)), u"ERROR"_s, u"Docs"_s,
                  u"Failed, \"code\" 8\r\n(Manual)"_s, QString()),
            Entry(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), u"INFO"_s, u"写真"_s,
                  u"Queued"_s, u"-"_s),
        };

        QVERIFY(LogCsvExporter::Write(path, entries, QLocale::c()));

        // The CRLF inside the message stays within its quotes, while the one after the last field
        // ends the row. The Japanese name is joined as UTF-8 bytes, since the comparison is on raw
        // bytes.
        const QByteArray expected = "\xEF\xBB\xBF"
                                    "Timestamp,LogType,JobName,Message,FilePath\r\n"
                                    "2025/02/01 09:05:03,\"ERROR\",\"Docs\","
                                    "\"Failed, \"\"code\"\" 8\r\n(Manual)\",\"\"\r\n"
                                    "2024/12/31 23:59:59,\"INFO\",\"" +
                                    u"写真"_s.toUtf8() + "\",\"Queued\",\"-\"\r\n";
        QCOMPARE(ReadAll(path), expected);
    }

    void EmptyLogWritesByteOrderMarkAndHeader() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"empty.csv"_s);
        QVERIFY(LogCsvExporter::Write(path, {}, QLocale::c()));
        QCOMPARE(ReadAll(path), EmptyExport);
    }

    void ReplacesAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"old.csv"_s);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is far longer than the new content, so bytes left over from it would make
        // the comparison fail.
        old.write(QByteArray(10000, 'x'));
        old.close();

        QVERIFY(LogCsvExporter::Write(path, {}, QLocale::c()));
        QCOMPARE(ReadAll(path), EmptyExport);
    }

    void UnwritableTargetReportsFailure_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("missing folder") << u"no/such/folder/out.csv"_s;
        QTest::newRow("target is a folder") << u"folder"_s;
    }
    void UnwritableTargetReportsFailure() {
        QFETCH(QString, relativePath);
        QTemporaryDir dir;
        // This folder makes the second row's target an existing directory. The first row's parent
        // folders are never created.
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
        const Result<> outcome =
            LogCsvExporter::Write(dir.filePath(relativePath), {}, QLocale::c());
        QVERIFY(!outcome);
        // A failure must also carry a text, not just a false result.
        QVERIFY(!outcome.Error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(LogCsvExporterTest)
#include "LogCsvExporterTest.moc"
