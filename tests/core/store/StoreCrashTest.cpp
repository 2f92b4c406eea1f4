/*
 * Starts the save-loop program again and again on one data folder, kills it after a random delay
 * and parses what is left on disk. Each stored file has its own checker, which takes a round
 * number out of the file's content and works out from it what the rest of that file must hold, so
 * parts of two saves show up as a mismatch. The files are judged one by one, because a kill may
 * fall between the save of one and the next. The folder outlives the kills, so a later run has to
 * load what an earlier one left.
 */
#include "core/notify/PortableEncryption.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/JsonReader.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Any failure to open the file gives nullopt, not only a missing file; the caller then treats the
// file as absent.
std::optional<QByteArray> ReadIfPresent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return JsonReader::TextFromFileBytes(file.readAll());
}

// Null when the file is complete and written from one round of StoreSaveLoop, else the fault.
QString CheckJobs(const QByteArray& text) {
    const std::optional<JobsJsonCodec::Jobs> jobs = JobsJsonCodec::Read(text);
    if (!jobs || jobs->empty()) {
        return u"no jobs"_s;
    }
    // A first name starting with "k-23-0" gives round 23, so 1 + 23 % 7 = 3 jobs are expected.
    const QString round = jobs->front()->Name().section(u'-', 1, 1);
    if (int(jobs->size()) != 1 + round.toInt() % 7) {
        return u"wrong number of jobs for round %1"_s.arg(round);
    }
    // The count can't tell rounds 23 and 30 apart, since both have 3 jobs, so every name is
    // compared with the first one.
    for (const auto& job : *jobs) {
        if (job->Name().section(u'-', 1, 1) != round) {
            return u"jobs of different rounds"_s;
        }
    }
    return {};
}

QString CheckSettings(const QByteArray& text) {
    const std::unique_ptr<AppSettings> settings = SettingsJsonCodec::Read(text);
    const QString topic = PortableEncryption::Decrypt(settings->EncryptedNtfyTopic());
    if (!topic.startsWith(u"topic-"_s)) {
        // The very first save stores the generated topic of a fresh start.
        return topic.startsWith(u"Quillmere_"_s) ? QString() : u"unexpected topic"_s;
    }
    // mid(6) skips "topic-". With "topic-2345" the cap must be 100 + 345 = 445; a topic and a cap
    // from different saves would disagree here.
    if (settings->MaxLogCount() != 100 + topic.mid(6).toInt() % 1000) {
        return u"settings of different rounds"_s;
    }
    return {};
}

QString CheckLogs(const QByteArray& text) {
    const std::optional<QList<ErrorLogItem>> entries = LogsJsonCodec::Read(text, QDateTime());
    if (!entries || entries->isEmpty()) {
        return u"no log entries"_s;
    }
    // mid(2) drops the "k-" in front of the round: "k-30" gives 30, which calls for 1 + 30 % 13 =
    // 5 entries.
    const QString round = entries->front().JobName.mid(2);
    if (entries->size() != 1 + round.toInt() % 13) {
        return u"wrong number of log entries for round %1"_s.arg(round);
    }
    return {};
}
} // namespace

class StoreCrashTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Killing a process at any moment of its saves leaves every stored file complete: the old
    // one or the new one, never a mixture or a truncated one.
    void killedWhileSavingLeavesCompleteFiles() {
        const int kills = qEnvironmentVariableIsSet("QUILLMERE_CRASH_KILLS")
                              ? qEnvironmentVariableIntValue("QUILLMERE_CRASH_KILLS")
                              : 30;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const DataPaths paths(dir.filePath(u"Data"_s));
        QRandomGenerator random(QRandomGenerator::global()->generate());
        int killedWithTemporaryFile = 0;
        // Files found after some earlier kill. It lives outside the loop because a file that has
        // been seen once must be there after every later kill.
        QSet<QString> seen;

        for (int kill = 0; kill < kills; ++kill) {
            QProcess saver;
            saver.setProgram(QStringLiteral(STORE_SAVE_LOOP));
            saver.setArguments({paths.DataDirectory()});
            saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            saver.start();
            QVERIFY(saver.waitForStarted());
            // The saver prints "ready" only after it has loaded the stored files, so the kill
            // falls into the saving and not into the start. A saver that finds a file unreadable
            // exits without that line and fails the test here.
            QVERIFY2(saver.waitForReadyRead(10'000), "the saver never became ready");
            QCOMPARE(saver.readLine().trimmed(), "ready"_ba);
            // A random moment within a few rounds of saving.
            QTest::qSleep(random.bounded(80));
            saver.kill();
            QVERIFY(saver.waitForFinished());
            // A saver that had stopped by itself, for example after a failed write, would report a
            // normal exit instead.
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

            const QStringList leftovers = QDir(paths.DataDirectory()).entryList({u"*.tmp"_s});
            // A leftover temporary file is only counted, not treated as a fault. The count shows
            // how many kills hit a write in progress.
            killedWithTemporaryFile += leftovers.isEmpty() ? 0 : 1;
            QCOMPARE(QDir(paths.DataDirectory()).entryList({u"*.unreadable-*"_s}), QStringList());
            const std::pair<QString, QString (*)(const QByteArray&)> files[] = {
                {paths.JobsFile(), &CheckJobs},
                {paths.SettingsFile(), &CheckSettings},
                {paths.LogsFile(), &CheckLogs}};
            for (const auto& [path, check] : files) {
                const std::optional<QByteArray> text = ReadIfPresent(path);
                if (!text) {
                    // Only kills before the first save of a file may find it missing.
                    QVERIFY2(!seen.contains(path), qPrintable(path + u" has gone"_s));
                    continue;
                }
                seen.insert(path);
                QString fault;
                // A codec may throw on damaged text; catching it here lets the message name the
                // kill and the file.
                try {
                    fault = check(*text);
                } catch (const std::exception& error) {
                    fault = QString::fromLocal8Bit(error.what());
                }
                QVERIFY2(fault.isNull(),
                         qPrintable(u"kill %1: %2: %3"_s.arg(kill).arg(path, fault)));
            }
        }
        qInfo("%d kills, %d of them left a temporary file (killed while writing)", kills,
              killedWithTemporaryFile);
    }
};

QTEST_GUILESS_MAIN(StoreCrashTest)
#include "StoreCrashTest.moc"
