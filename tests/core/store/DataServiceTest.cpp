/*
 * Runs the file writes of DataService and the folder choice of DataPaths against real files in a
 * temporary folder. A write test starts a task, lets the event loop run until its TaskProbe
 * reports it done, rethrows what the task threw, and only then reads the Result and the files on
 * disk. Retry waits run on a FakeClock, so they pass when a test advances it and not with real
 * time. The folder tests call DataPaths directly, except where the choice has to be made by
 * another user in a child process.
 */
#include "core/store/DataService.h"

#include "core/store/DataPaths.h"
#include "support/FakeClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The unprivileged user who makes the choice where this process could write anywhere.
const QString Nobody = QStringLiteral("65534");

// A process that starts and chooses a folder: generous for loaded and sanitizer runs.
constexpr int ProcessWait = 60000;

using TestFiles::ReadAll;
using TestFiles::WriteAll;

// Hands the bytes through unchanged, so the file on disk can be compared with the content byte for
// byte.
QByteArray Serialise(const QByteArray& value) {
    return value;
}

// The serialiser owns a copy of the content, since the task outlives this call.
TaskProbe<Result<>> Write(const QString& path, const QByteArray& content, Clock clock) {
    return TaskProbe<Result<>>(DataService::SafeWriteAsync(
        path, [content] { return content; }, clock));
}
} // namespace

class DataServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test function and row starts with an empty folder of its own.
    void init() {
        // Assigning the new folder destroys the previous one with all its files, so nothing from
        // an earlier row can satisfy a later check.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    // A null array means that the file does not exist beforehand, because replacesTheTarget tests
    // isNull and not isEmpty. A row for an existing file of zero bytes would therefore need an
    // empty but non-null array.
    void replacesTheTarget_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QByteArray>("leftoverTemporary");
        QTest::newRow("new file") << u"jobs.json"_s << QByteArray() << QByteArray();
        QTest::newRow("existing file") << u"settings.json"_s << "{\"old\":true}"_ba << QByteArray();
        // The new content has 19 bytes. A write over the old 100,000 bytes without truncation
        // would leave 99,981 of them behind it.
        QTest::newRow("longer existing file")
            << u"logs.json"_s << QByteArray(100'000, 'x') << QByteArray();
        QTest::newRow("temporary file left by a crash") << u"jobs.json"_s << "[]"_ba
                                                        << "[{\"Na"_ba;
        // Three folder levels are missing here, so creating just the last one would not be enough.
        QTest::newRow("missing folders created")
            << u"a/b/Data/jobs.json"_s << QByteArray() << QByteArray();
    }

    void replacesTheTarget() {
        QFETCH(QString, relativePath);
        QFETCH(QByteArray, previous);
        QFETCH(QByteArray, leftoverTemporary);
        const QString path = _dir->filePath(relativePath);
        if (!previous.isNull()) {
            QVERIFY(WriteAll(path, previous));
        }
        if (!leftoverTemporary.isNull()) {
            QVERIFY(WriteAll(path + u".tmp"_s, leftoverTemporary));
        }
        FakeClock clock;
        // The doubled backslash puts the six ASCII characters of a JSON escape into the file, not
        // the character they stand for.
        const QByteArray content = "[{\"Name\":\"\\u65B0\"}]"_ba;
        const TaskProbe<Result<>> outcome(
            DataService::SafeWriteJsonAsync(path, content, &Serialise, clock));
        QTRY_VERIFY(outcome.IsDone());
        // An exception has to surface here, before Value is read, since a task that threw has no
        // result to look at.
        outcome.Rethrow();
        QVERIFY2(outcome.Value(), qPrintable(outcome.Value().Error()));
        QCOMPARE(ReadAll(path), content);
        QVERIFY(!QFile::exists(path + u".tmp"_s));
    }

    // A failed write leaves the previous file exactly as it was, and no temporary file.
    void failureKeepsThePreviousFile() {
        const QString path = _dir->filePath(u"jobs.json"_s);
        QVERIFY(WriteAll(path, "[\"old\"]"_ba));
        FakeClock clock;
        // The return type is spelled out because a lambda that only throws would otherwise be
        // deduced to return void, which is no serialiser. The exception reaches the caller through
        // the task and not as an error in the Result.
        const TaskProbe<Result<>> outcome(DataService::SafeWriteAsync(
            path, []() -> QByteArray { throw std::runtime_error("serialiser failed"); }, clock));
        QTRY_VERIFY(outcome.IsDone());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, outcome.Rethrow());
        QCOMPARE(ReadAll(path), "[\"old\"]"_ba);
        QVERIFY(!QFile::exists(path + u".tmp"_s));
    }

    // A plain file stands where a parent folder is needed, which stops every user, root included,
    // without any change of permissions. Unlike a throwing serialiser, this failure arrives as an
    // error in the Result, so Rethrow has nothing to throw. The message names the folder and not
    // the file to be written.
    void folderThatCannotBeCreated() {
        const QString blocker = _dir->filePath(u"plain-file"_s);
        QVERIFY(WriteAll(blocker, "x"_ba));
        FakeClock clock;
        const TaskProbe<Result<>> outcome = Write(blocker + u"/Data/jobs.json"_s, "[]"_ba, clock);
        QTRY_VERIFY(outcome.IsDone());
        outcome.Rethrow();
        QVERIFY(!outcome.Value());
        QCOMPARE(outcome.Value().Error(), u"Cannot create the folder %1/Data"_s.arg(blocker));
        QCOMPARE(ReadAll(blocker), "x"_ba);
    }

    // The move is tried three times, 100 ms apart, before the failure reaches the caller.
    void moveRetriedThreeTimes() {
        const QString path = _dir->filePath(u"settings.json"_s);
        // A file cannot be moved over a folder, so each attempt fails. The folder inside also
        // keeps the target from being removed as an empty one.
        QVERIFY(QDir().mkpath(path + u"/occupied"_s));
        FakeClock clock;
        const TaskProbe<Result<>> outcome = Write(path, "{}"_ba, clock);
        // Waits lie between attempts, so three attempts have two of them. In each round 99 ms
        // leave the delay pending, and the last millisecond lets the next attempt run.
        for (int wait = 0; wait < DataService::MoveAttempts - 1; ++wait) {
            // The delay has to be registered before the clock moves. Time advanced earlier would
            // not count towards it, and the test would then wait for an attempt that never comes
            // due.
            QTRY_COMPARE(clock.PendingDelays(), 1);
            QVERIFY(!outcome.IsDone());
            clock.Advance(DataService::MoveRetryDelay - std::chrono::milliseconds(1));
            QCOMPARE(clock.PendingDelays(), 1);
            clock.Advance(std::chrono::milliseconds(1));
        }
        QTRY_VERIFY(outcome.IsDone());
        // The last failure is reported at once, without another delay after it.
        QCOMPARE(clock.PendingDelays(), 0);
        outcome.Rethrow();
        QVERIFY(!outcome.Value());
        // Only the start of the message is fixed here; the reason after the colon is left open.
        QVERIFY2(outcome.Value().Error().startsWith(u"Cannot replace %1: "_s.arg(path)),
                 qPrintable(outcome.Value().Error()));
        QVERIFY(QFileInfo(path + u"/occupied"_s).isDir());
        QVERIFY(!QFile::exists(path + u".tmp"_s));
    }

    // A write may outlive the clock it was given: its retry then ends as cancelled at once, and
    // leaves no temporary file behind.
    void aRetryAfterTheClockIsGoneIsCancelled() {
        const QString path = _dir->filePath(u"settings.json"_s);
        QVERIFY(QDir().mkpath(path + u"/occupied"_s));
        auto clock = std::make_unique<FakeClock>();
        const TaskProbe<Result<>> outcome = Write(path, "{}"_ba, *clock);
        // Nothing waits for a pending delay first, so the clock may go before or after the write
        // asks for one. No time is advanced afterwards either, so the task can only finish if its
        // retry does not wait.
        clock.reset();
        QTRY_VERIFY(outcome.IsDone());
        QVERIFY(outcome.IsCanceled());
        QVERIFY(!QFile::exists(path + u".tmp"_s));
    }

    void moveSucceedsOnALaterAttempt() {
        const QString path = _dir->filePath(u"settings.json"_s);
        QVERIFY(QDir().mkpath(path + u"/occupied"_s));
        FakeClock clock;
        const TaskProbe<Result<>> outcome = Write(path, "{\"UseSlack\":true}"_ba, clock);
        QTRY_COMPARE(clock.PendingDelays(), 1);
        // The pending delay shows that the first attempt has failed. The obstacle must go before
        // the clock advances, or the second attempt would meet it too.
        QVERIFY(QDir(path).removeRecursively());
        clock.Advance(DataService::MoveRetryDelay);
        QTRY_VERIFY(outcome.IsDone());
        outcome.Rethrow();
        QVERIFY2(outcome.Value(), qPrintable(outcome.Value().Error()));
        QCOMPARE(ReadAll(path), "{\"UseSlack\":true}"_ba);
        QVERIFY(!QFile::exists(path + u".tmp"_s));
    }

    void choosesTheDataFolder() {
        // This path is only compared with the answers. The test never creates it, so a fallback
        // does not depend on the folder being there.
        const QString userData = _dir->filePath(u"user/Quillmere/Data"_s);

        const QString portable = _dir->filePath(u"portable"_s);
        QVERIFY(QDir().mkpath(portable + u"/Data"_s));
        QCOMPARE(DataPaths::ChooseDataDirectory(portable, userData), portable + u"/Data"_s);

        const QString fresh = _dir->filePath(u"fresh"_s);
        QVERIFY(QDir().mkpath(fresh));
        QCOMPARE(DataPaths::ChooseDataDirectory(fresh, userData), fresh + u"/Data"_s);
        QVERIFY(QFileInfo(fresh + u"/Data"_s).isDir());
        // Trying out whether the folder can be used must leave nothing in it. Hidden entries are
        // listed too, so a leftover dot file would also fail the comparison.
        QCOMPARE(QDir(fresh + u"/Data"_s)
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());

        // A "Data" that is a file, and a folder in which nothing can be created.
        const QString blocked = _dir->filePath(u"blocked"_s);
        QVERIFY(QDir().mkpath(blocked));
        QVERIFY(WriteAll(blocked + u"/Data"_s, "x"_ba));
        QCOMPARE(DataPaths::ChooseDataDirectory(blocked, userData), userData);
        // On Linux even root cannot create a folder in /proc, so this case holds under a
        // privileged account as well.
        QCOMPARE(DataPaths::ChooseDataDirectory(u"/proc"_s, userData), userData);

        // An installed tree keeps nothing beside its program, however writable that folder is.
        const QString prefix = _dir->filePath(u"prefix"_s);
        QVERIFY(QDir().mkpath(prefix + u"/bin"_s));
        // The setup differs from the fresh folder above in the bin folder and this neighbour of
        // it. There a Data folder was created; here the last check makes sure that none was.
        QVERIFY(QDir().mkpath(prefix + u"/libexec/quillmere"_s));
        QCOMPARE(DataPaths::ChooseDataDirectory(prefix + u"/bin"_s, userData), userData);
        QVERIFY(!QFileInfo::exists(prefix + u"/bin/Data"_s));
    }

    void readOnlyDataFolderFallsBack() {
        const QString installed = _dir->filePath(u"installed"_s);
        QVERIFY(QDir().mkpath(installed + u"/Data"_s));
        // Without the write permission the owner can still enter and list the folder but can
        // create nothing in it.
        QVERIFY(QFile::setPermissions(installed + u"/Data"_s, QFile::ReadOwner | QFile::ExeOwner));
        const QString userData = _dir->filePath(u"user/Quillmere/Data"_s);
        QFile probe(installed + u"/Data/probe"_s);
        // Whether permissions bind this process is found out by trying, not by asking for its user
        // ID. If the file cannot be opened, the choice can be made right here.
        if (!probe.open(QIODevice::WriteOnly)) {
            QCOMPARE(DataPaths::ChooseDataDirectory(installed, userData), userData);
            return;
        }
        probe.close();
        probe.remove();
        // A privileged account (CI runs as root) writes into read-only folders: the choice is
        // made by an unprivileged user who owns the folders, as the engine's safety tests do.
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
        if (setpriv.isEmpty()) {
            QSKIP("the user may write into read-only folders, and setpriv is missing");
        }
        // The whole temporary folder changes hands, not just the installed part, because
        // QTemporaryDir creates it for its owner alone and the other user could not even enter it.
        QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, Nobody + u':' + Nobody, _dir->path()}), 0);
        QProcess chooser;
        // The user, the group and the supplementary groups are all given up before the probe
        // starts, so no remaining membership can open the folder to it.
        chooser.start(setpriv, {u"--reuid="_s + Nobody, u"--regid="_s + Nobody, u"--clear-groups"_s,
                                QStringLiteral(DATA_FOLDER_PROBE), installed, userData});
        QVERIFY(chooser.waitForFinished(ProcessWait));
        // The probe exits with 2 for a wrong number of arguments and 1 if it cannot open its
        // output. It prints the path without a line break, so the whole output can be compared.
        QCOMPARE(chooser.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(chooser.readAllStandardOutput()), userData);
    }

    void namesTheStoredFiles() {
        // The trailing slash is given on purpose: it must vanish from the folder and must not be
        // doubled in the file paths.
        const DataPaths paths(_dir->path() + u"/Data/"_s);
        QCOMPARE(paths.DataDirectory(), _dir->path() + u"/Data"_s);
        QCOMPARE(paths.JobsFile(), _dir->path() + u"/Data/jobs.json"_s);
        QCOMPARE(paths.SettingsFile(), _dir->path() + u"/Data/settings.json"_s);
        QCOMPARE(paths.LogsFile(), _dir->path() + u"/Data/logs.json"_s);
    }

private:
    // Set anew by init, so a path taken from it is valid only within one test function or row.
    std::unique_ptr<QTemporaryDir> _dir;
};

QTEST_GUILESS_MAIN(DataServiceTest)
#include "DataServiceTest.moc"
