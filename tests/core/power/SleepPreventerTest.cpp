/*
 * Checks that SleepPreventer holds a single inhibition while its request count is above 0. For
 * each test, init starts a private bus with a logind mock and opens an observer connection;
 * NewPreventer adds a preventer with a connection of its own, and HeldLocks asks the mock what is
 * held. The count changes at once, but the lock follows on a worker thread, so the tests read
 * PreventCount directly and poll HeldLocks.
 */
#include "core/power/SleepPreventer.h"

#include "platform/linux/DBusSleepInhibitor.h"
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// The counted requests against logind's stand-in on a private system bus: the inhibition is
// taken when the count rises from 0 and given up when it falls back to 0.
class SleepPreventerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> _system;
    QDBusConnection _bus{QString()};
    // Never reset between tests, so no connection name is used twice in the process. Qt keeps
    // D-Bus connections by name.
    int _connections = 0;

    // The session bus is a missing one, so a lock can only come from logind on the private system
    // bus.
    std::unique_ptr<SleepPreventer> NewPreventer() {
        const QString name = u"preventer-%1"_s.arg(++_connections);
        return std::make_unique<SleepPreventer>(std::make_unique<DBusSleepInhibitor>(
            PrivateBus::Missing(u"no-session-"_s + name), _system->Connect(name)));
    }

    int HeldLocks() const { return int(PrivateBus::LogindInhibitors(_bus).size()); }

private Q_SLOTS:
    void init() {
        _system = std::make_unique<PrivateBus>();
        QVERIFY(_system->IsRunning());
        QVERIFY(_system->StartMock(u"logind"_s, u"org.freedesktop.login1"_s,
                                   PrivateBus::Role::SystemBus));
        _bus = _system->Connect(u"observer-%1"_s.arg(++_connections));
    }

    void cleanup() { _system.reset(); }

    void inhibitionFollowsTheCount() {
        auto preventer = NewPreventer();

        preventer->PreventSleep();
        QTRY_COMPARE(HeldLocks(), 1);
        preventer->PreventSleep();
        preventer->PreventSleep();
        preventer->RestoreSleep();
        // Three requests less one release leave 2. The wait that follows gives a second lock, or
        // an early release, time to show before the locks are counted.
        QCOMPARE(preventer->PreventCount(), 2);
        QTest::qWait(100);
        QCOMPARE(HeldLocks(), 1);

        preventer->RestoreSleep();
        preventer->RestoreSleep();
        QTRY_COMPARE(HeldLocks(), 0);

        preventer->PreventSleep();
        QTRY_COMPARE(HeldLocks(), 1);
        // The count is still 1 here, so it is the destruction that gives the lock up.
        preventer.reset();
        QTRY_COMPARE(HeldLocks(), 0);
    }

    void counts_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("count");

        // + is PreventSleep, - is RestoreSleep.
        QTest::newRow("one request") << u"+"_s << 1;
        QTest::newRow("release at zero") << u"-"_s << 0;
        // The count stops at 0. If it went down to -2, the request after the two releases would
        // leave -1 and take no lock.
        QTest::newRow("extra releases are ignored") << u"--+"_s << 1;
        QTest::newRow("setting and two jobs") << u"+++"_s << 3;
        QTest::newRow("setting off while a job runs") << u"++-"_s << 1;
        QTest::newRow("all released") << u"++--"_s << 0;
    }

    void counts() {
        QFETCH(QString, steps);
        QFETCH(int, count);
        auto preventer = NewPreventer();

        for (const QChar step : steps) {
            step == u'+' ? preventer->PreventSleep() : preventer->RestoreSleep();
        }

        QCOMPARE(preventer->PreventCount(), count);
        QTRY_COMPARE(HeldLocks(), count > 0 ? 1 : 0);
    }

    // Requests that come and go while the worker is giving the inhibition up are never lost.
    void requestsRacingTheReleaseEndAtTheLastCount() {
        auto preventer = NewPreventer();
        std::vector<std::thread> threads;
        // Each of the 8 threads makes 300 requests and 300 releases, so the count is back at 0
        // after the joins, while the worker may still be busy with the last changes. The single
        // request that follows must win over them.
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&preventer] {
                for (int i = 0; i < 300; ++i) {
                    preventer->PreventSleep();
                    preventer->RestoreSleep();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        preventer->PreventSleep();

        QCOMPARE(preventer->PreventCount(), 1);
        QTRY_COMPARE(HeldLocks(), 1);
        // A release left over from the race would drop the lock only now, after the first check
        // has passed.
        QTest::qWait(100);
        QCOMPARE(HeldLocks(), 1);
        preventer->RestoreSleep();
        QTRY_COMPARE(HeldLocks(), 0);
    }

    void workerIsNamed() {
        auto preventer = NewPreventer();
        preventer->PreventSleep();
        QTRY_COMPARE(HeldLocks(), 1);

        QStringList names;
        const QDir tasks(u"/proc/self/task"_s);
        // Linux lists each thread of the process as a directory here, with the name in its comm
        // file, followed by a line break. A thread can end between the listing and the open, so a
        // file that does not open is skipped.
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + u"/comm"_s));
            if (comm.open(QIODevice::ReadOnly)) {
                names.append(QString::fromUtf8(comm.readAll()).trimmed());
            }
        }
        // The system keeps the first 15 characters of a thread's name.
        QVERIFY2(names.contains(u"SleepPreventerT"_s), qPrintable(names.join(u", "_s)));
    }
};

QTEST_GUILESS_MAIN(SleepPreventerTest)
#include "SleepPreventerTest.moc"
