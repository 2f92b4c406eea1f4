/*
 * Each round starts a LogCrashWriter process on the same logs.json, waits for its "loaded N" line,
 * lets it run for a random time, kills it and decodes what is on disk. The count found after one
 * kill is carried in `stored`, and the next writer has to report exactly that number, so the file
 * is checked by this process and by a fresh load. The rounds therefore depend on each other and on
 * the directory that lives as long as the loop.
 */
#include "core/store/LogsJsonCodec.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Kills a process that appends to logs.json and saves it in a loop, at random moments, and
// checks that the file it leaves behind is always complete: the old list or the new one.
class LogCrashTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void FileSurvivesKillsAtRandomMoments() {
        // Without the environment variable there are 30 rounds. A value that is not a number reads
        // as 0, the loop is then skipped and the last check fails.
        const int kills = qEnvironmentVariableIsSet("QUILLMERE_LOG_CRASH_KILLS")
                              ? qEnvironmentVariableIntValue("QUILLMERE_LOG_CRASH_KILLS")
                              : 30;
        // The seed goes to the test output, so the delays of a failed run can be generated again.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kills: %d, seed: %u", kills, seed);
        QRandomGenerator random(seed);

        QTemporaryDir dir;
        const QString logsFile = dir.filePath(u"logs.json"_s);
        int stored = 0;
        int killedAfterAWrite = 0;
        for (int kill = 0; kill < kills; ++kill) {
            QProcess writer;
            writer.start(QCoreApplication::applicationDirPath() + u"/LogCrashWriter"_s, {logsFile});
            QVERIFY2(writer.waitForReadyRead(10000), "the writer did not start");
            // The writer reports how many entries it could load from the file of the last kill.
            const QByteArray loaded = writer.readLine().trimmed();
            // The first writer finds no file and must print "loaded 0".
            QCOMPARE(loaded, QByteArray("loaded ") + QByteArray::number(stored));

            // The wait is 1 to 119 ms, as the upper bound is exclusive. It begins after the load
            // was reported, so the kill falls into the append and save loop.
            QTest::qSleep(random.bounded(1, 120));
            writer.kill();
            // The file is read only once the process is gone; otherwise it could still change
            // underneath.
            QVERIFY(writer.waitForFinished(10000));

            // A missing file is accepted only while no earlier round has found entries.
            if (!QFile::exists(logsFile)) {
                QCOMPARE(stored, 0);
                continue;
            }
            QFile file(logsFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            std::optional<QList<ErrorLogItem>> entries;
            try {
                entries = LogsJsonCodec::Read(bytes, {});
            } catch (const std::exception& error) {
                QFAIL(qPrintable(u"kill %1 left an unreadable file (%2 bytes): %3"_s.arg(kill)
                                     .arg(bytes.size())
                                     .arg(QString::fromUtf8(error.what()))));
            }
            QVERIFY(entries.has_value());
            const int count = static_cast<int>(entries->size());
            QVERIFY2(count >= stored, "a kill lost entries that were stored before it");
            // 2000 is the cap that the writer gives its log book.
            QVERIFY(count <= 2000);
            killedAfterAWrite += count > 0 ? 1 : 0;
            stored = count;
        }
        qInfo("kills after at least one write: %d, entries at the end: %d", killedAfterAWrite,
              stored);
        // If each kill had come before the first save, the checks above would have proved nothing.
        QVERIFY(killedAfterAWrite > 0);
    }
};

QTEST_GUILESS_MAIN(LogCrashTest)
#include "LogCrashTest.moc"
