/*
 * Checks that a name has one holder at a time, among lock objects in this process as well as
 * between processes, and how the lock file behind it behaves. The other process is a helper
 * program whose path is built in as INSTANCE_LOCK_HOLDER; it prints one line with its result and,
 * if it got the lock, stays until it is killed. Each test works on a fresh random name, and
 * cleanup removes the file that belongs to it.
 */
#include "platform/InstanceLock.h"

#include "platform/InstanceName.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

class InstanceLockTest : public QObject {
    Q_OBJECT

private:
    QString _name;

    // Has to give the same path as InstanceLock uses, since cleanup and the file checks rely on
    // it.
    QString LockFilePath() const {
        return u"/tmp/"_s + InstanceName::ToLocalName(_name) + u".lock"_s;
    }

    // Returns once the helper has printed its line, so its attempt at the lock is already decided
    // when the test goes on.
    static void StartHolder(QProcess& holder, const QString& name) {
        holder.start(QStringLiteral(INSTANCE_LOCK_HOLDER), {name});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 10000);
    }

private Q_SLOTS:
    void init() {
        _name = u"Global\\QuillmereTest_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void cleanup() { QFile::remove(LockFilePath()); }

    void localName_data() {
        QTest::addColumn<QString>("mutexName");
        QTest::addColumn<QString>("localName");

        QTest::newRow("global mutex") << u"Global\\Quillmere_A1B2C3D4-5E6F-7A8B-9C0D-1234567890AB"_s
                                      << u"Global_Quillmere_A1B2C3D4-5E6F-7A8B-9C0D-1234567890AB"_s;
        QTest::newRow("plain") << u"Quillmere.dev_1"_s << u"Quillmere.dev_1"_s;
        // Slashes become underscores, and a result that would start with a dot gets one in front:
        // "../etc/passwd" turns into "_.._etc_passwd", a plain file name that is not hidden.
        QTest::newRow("path separators") << u"../etc/passwd"_s << u"_.._etc_passwd"_s;
        QTest::newRow("hidden file") << u".lock"_s << u"_.lock"_s;
        QTest::newRow("spaces and non-ASCII") << u"a b\u65E5"_s << u"a_b_"_s;
        // Even an empty name yields a usable file name.
        QTest::newRow("empty") << QString() << u"_"_s;
    }

    void localName() {
        QFETCH(QString, mutexName);
        QFETCH(QString, localName);
        QCOMPARE(InstanceName::ToLocalName(mutexName), localName);
    }

    void onlyOneHolderAtATime() {
        InstanceLock first(_name);
        InstanceLock second(_name);
        QVERIFY(first.TryAcquire());
        // Asking again while holding succeeds but is not counted: the single Release below frees
        // the lock for the second object.
        QVERIFY(first.TryAcquire());
        QVERIFY(!second.TryAcquire());
        QVERIFY(!second.IsHeld());

        first.Release();
        QVERIFY(!first.IsHeld());
        QVERIFY(second.TryAcquire());
        QVERIFY(!first.TryAcquire());

        const QString otherName = _name + u"-other"_s;
        InstanceLock other(otherName);
        QVERIFY(other.TryAcquire());
        other.Release();
        // cleanup knows only the path for _name, so this extra file is removed here.
        QFile::remove(u"/tmp/"_s + InstanceName::ToLocalName(otherName) + u".lock"_s);
    }

    void destructionReleases() {
        {
            InstanceLock scoped(_name);
            QVERIFY(scoped.TryAcquire());
        }
        InstanceLock next(_name);
        QVERIFY(next.TryAcquire());
    }

    void anotherProcessHoldsItUntilKilled() {
        QProcess holder;
        StartHolder(holder, _name);
        QCOMPARE(holder.readLine().trimmed(), "held");

        InstanceLock mine(_name);
        QVERIFY(!mine.TryAcquire());

        QProcess refused;
        StartHolder(refused, _name);
        QCOMPARE(refused.readLine().trimmed(), "refused");
        QTRY_COMPARE_WITH_TIMEOUT(refused.state(), QProcess::NotRunning, 10000);
        QCOMPARE(refused.exitCode(), 1);

        // A killed instance leaves its lock file behind; the lock itself goes with the process.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        QVERIFY(QFile::exists(LockFilePath()));
        QVERIFY(mine.TryAcquire());
    }

    void lockFileIsOpenToEveryUser() {
        // This mask would reduce a file created with 0666 to 0600, so the expected mode shows that
        // the lock does not depend on the caller's mask. The mask is process-wide and is restored
        // before the first check that could leave the test.
        const mode_t previousMask = ::umask(077);
        InstanceLock lock(_name);
        const bool isHeld = lock.TryAcquire();
        ::umask(previousMask);
        QVERIFY(isHeld);

        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(LockFilePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t{0666});
    }

    void refusesToFollowASymlink() {
        QFile target(u"/tmp/"_s + InstanceName::ToLocalName(_name) + u".target"_s);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.close();
        // The target exists and this user can write to it, so the refusal can only be due to the
        // link. cleanup removes the link, the last line its target.
        QVERIFY(QFile::link(target.fileName(), LockFilePath()));

        InstanceLock lock(_name);
        QVERIFY(!lock.TryAcquire());
        QVERIFY(target.remove());
    }
};

QTEST_GUILESS_MAIN(InstanceLockTest)
#include "InstanceLockTest.moc"
