/*
 * Checks the two questions MirrorGuard answers: whether a job deletes in its destination, and how
 * many destination entries an empty source would put at risk. The first needs only a JobConfig
 * with a mode and options. The second reads real folders, which Make lays out below a fresh
 * temporary folder before the count runs. A count of 0 stands for several different cases, from an
 * empty destination to a source that is missing or holds something.
 */
#include "core/copy/MirrorGuard.h"

#include "core/async/CancellationSource.h"
#include "core/async/OperationCanceledError.h"
#include "core/model/JobConfig.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Which jobs delete in their destination, and how the guard reads the two folders.
class MirrorGuardTest : public QObject {
    Q_OBJECT

private:
    // Replaced by init, which also removes the previous folder and all that was laid out in it.
    std::unique_ptr<QTemporaryDir> _root;

    QString Path(const QString& name) const { return _root->filePath(name); }

    // Lays out `entries` below the temporary folder: a name ending in "/" is a folder, any
    // other a small file.
    bool Make(const QStringList& entries) const {
        // Stops at the first entry that cannot be made, leaving the earlier ones in place for the
        // temporary folder to clean up.
        for (const QString& entry : entries) {
            if (entry.endsWith(u'/')) {
                if (!QDir().mkpath(Path(entry))) {
                    return false;
                }
            } else if (!QDir().mkpath(QFileInfo(Path(entry)).path()) ||
                       !TestFiles::WriteAll(Path(entry), "data")) {
                return false;
            }
        }
        return true;
    }

private Q_SLOTS:
    // Qt Test calls this before every data row as well, so no row sees the files of another.
    void init() {
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
    }

    void deletesInDestination_data() {
        QTest::addColumn<int>("backupMode");
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("deletes");

        // Common switches with a quoted argument, added to show that they do not change the
        // answer.
        const QString tail = u" /R:0 /W:0 /XD \"System Volume Information\""_s;
        QTest::newRow("Mirror mode") << 0 << u"/MIR /COPY:DAT"_s + tail << true;
        // In mode 0 the options are not what decides: "/E" alone deletes nothing, yet the answer
        // is true.
        QTest::newRow("Mirror mode whatever the options say") << 0 << u"/E"_s << true;
        QTest::newRow("Update mode") << 2 << u"/E /XO /COPY:DAT"_s + tail << false;
        QTest::newRow("Safe Add mode") << 1 << u"/E /COPY:DAT"_s + tail << false;
        // In mode 3 the options decide, and the switch counts wherever it stands among them.
        QTest::newRow("custom /MIR") << 3 << u"/E /MIR"_s + tail << true;
        QTest::newRow("custom /mir in lower case") << 3 << u"/e /mir"_s << true;
        QTest::newRow("custom /PURGE") << 3 << u"/E /PURGE /COPY:DAT"_s << true;
        // The quotes are taken off before the switch is compared, and letter case is ignored.
        QTest::newRow("custom /Purge in quotes") << 3 << u"\"/Purge\" /E"_s << true;
        // Switches are compared whole: /MIRROR and /PURGED only begin like the deleting ones.
        QTest::newRow("custom, a longer switch") << 3 << u"/E /MIRROR /PURGED"_s << false;
        // A quoted argument is a single item, so the /MIR between its blanks is part of a folder
        // name.
        QTest::newRow("custom, /MIR inside an excluded folder's name")
            << 3 << u"/E /XD \"old /MIR copies\""_s << false;
        QTest::newRow("custom, no options") << 3 << u""_s << false;
    }

    void deletesInDestination() {
        QFETCH(int, backupMode);
        QFETCH(QString, options);
        QFETCH(bool, deletes);
        JobConfig job;
        job.SetBackupModeIndex(backupMode);
        job.SetExtraOptions(options);
        QCOMPARE(MirrorGuard::DeletesInDestination(job), deletes);
    }

    void countEntriesAtRisk_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<qint64>("atRisk");

        // Five files, but only a.txt, b.txt and photos lie directly in dst, hence the 3 expected
        // below.
        const QStringList fullBackup{u"src/"_s,
                                     u"dst/a.txt"_s,
                                     u"dst/b.txt"_s,
                                     u"dst/photos/1.jpg"_s,
                                     u"dst/photos/2.jpg"_s,
                                     u"dst/photos/deeper/3.jpg"_s};
        QTest::newRow("empty source, full destination: the top level counts")
            << fullBackup << u"src"_s << u"dst"_s << qint64(3);
        QTest::newRow("as typed: a trailing separator")
            << fullBackup << u"src/"_s << u"dst/"_s << qint64(3);
        // The folder .config and the file .profile count one each; a listing without hidden
        // entries would report 0.
        QTest::newRow("hidden entries count in the destination")
            << QStringList{u"src/"_s, u"dst/.config/"_s, u"dst/.profile"_s} << u"src"_s << u"dst"_s
            << qint64(2);
        QTest::newRow("empty source, empty destination")
            << QStringList{u"src/"_s, u"dst/"_s} << u"src"_s << u"dst"_s << qint64(0);
        QTest::newRow("empty source, no destination yet")
            << QStringList{u"src/"_s} << u"src"_s << u"dst"_s << qint64(0);
        QTest::newRow("missing source: robocopy refuses it itself")
            << QStringList{u"dst/a.txt"_s} << u"src"_s << u"dst"_s << qint64(0);
        // One hidden entry is enough to make the source not empty, so nothing is reported at risk.
        QTest::newRow("a source holding only a hidden file")
            << QStringList{u"src/.keep"_s, u"dst/a.txt"_s} << u"src"_s << u"dst"_s << qint64(0);
        // A subfolder counts as content too, even with nothing inside it.
        QTest::newRow("a source holding only an empty folder")
            << QStringList{u"src/empty/"_s, u"dst/a.txt"_s} << u"src"_s << u"dst"_s << qint64(0);
        QTest::newRow("a source that is a file")
            << QStringList{u"src"_s, u"dst/a.txt"_s} << u"src"_s << u"dst"_s << qint64(0);
        QTest::newRow("blank source")
            << QStringList{u"dst/a.txt"_s} << u" "_s << u"dst"_s << qint64(0);
    }

    void countEntriesAtRisk() {
        QFETCH(QStringList, entries);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(qint64, atRisk);
        QVERIFY(Make(entries));
        // Swaps the name for its full path and leaves the rest as typed, so "src/" keeps its
        // separator. A blank source is passed on unchanged, since prefixing it would turn it into
        // an existing folder.
        const auto absolute = [this](QString path) {
            return path.trimmed().isEmpty() ? path : path.replace(u"src"_s, Path(u"src"_s));
        };
        QCOMPARE(MirrorGuard::CountEntriesAtRisk(absolute(source), Path(destination),
                                                 CancellationToken()),
                 atRisk);
    }

    void aCancelledCountStops() {
        // An empty source and a filled destination, so that without the cancellation the count
        // would have an entry to report.
        QVERIFY(Make({u"src/"_s, u"dst/a.txt"_s}));
        CancellationSource source;
        // Cancelled before the call, so the count has to look at the token itself and throw rather
        // than return a number.
        source.Cancel();
        QVERIFY_THROWS_EXCEPTION(
            OperationCanceledError,
            MirrorGuard::CountEntriesAtRisk(Path(u"src"_s), Path(u"dst"_s), source.Token()));
    }
};

QTEST_GUILESS_MAIN(MirrorGuardTest)
#include "MirrorGuardTest.moc"
