/*
 * Checks which service ends up blocking automatic suspend: the desktop portal if it is there,
 * logind if not, and none if neither bus can be reached. The real inhibitor talks to mock services
 * on private buses, and the tests read the mocks' own lists to see what is held. init starts
 * logind for each test but no portal, so the test that adds one has both to choose from. Acquire
 * is called twice in a row to show that the repeat adds nothing.
 */
#include "platform/linux/DBusSleepInhibitor.h"
#include "support/PrivateBus.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// Must equal the inhibitor's own text, because the lists read from the mocks contain it word for
// word.
const QString Reason = u"Copy jobs are waiting, running or scheduled"_s;

// Kept at file scope because a Qt message handler is a plain function pointer and cannot carry
// state of its own.
int unavailableReports = 0;
QtMessageHandler previousHandler = nullptr;

void CountUnavailableReports(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (message.contains(u"Automatic suspend cannot be blocked"_s)) {
        ++unavailableReports;
    }
    // Passes each message on, counted or not, so the test log stays complete.
    previousHandler(type, context, message);
}
} // namespace

// The inhibitor against stand-ins of the desktop portal (session bus) and logind (system bus),
// each on a private bus of its own.
class SleepInhibitorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> _session;
    std::unique_ptr<PrivateBus> _system;
    int _connections = 0;

    QDBusConnection Connect(const PrivateBus& bus) {
        // Qt keeps bus connections by name within a process, so the counter gives each call a
        // connection of its own.
        return bus.Connect(u"inhibitor-test-%1"_s.arg(++_connections));
    }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<PrivateBus>();
        _system = std::make_unique<PrivateBus>();
        QVERIFY(_session->IsRunning());
        QVERIFY(_system->IsRunning());
        QVERIFY(_system->StartMock(u"logind"_s, u"org.freedesktop.login1"_s,
                                   PrivateBus::Role::SystemBus));
    }

    void cleanup() {
        _session.reset();
        _system.reset();
    }

    void portalIsPreferred() {
        QVERIFY(_session->StartMock(PrivateBus::PortalTemplate(),
                                    u"org.freedesktop.portal.Desktop"_s,
                                    PrivateBus::Role::SessionBus));
        const QDBusConnection session = Connect(*_session);
        const QDBusConnection system = Connect(*_system);
        DBusSleepInhibitor inhibitor(session, system);

        QVERIFY(inhibitor.Acquire());
        QVERIFY(inhibitor.Acquire());

        QCOMPARE(inhibitor.Held(), DBusSleepInhibitor::Holder::Portal);
        QCOMPARE(PrivateBus::PortalInhibitions(session), QStringList({u"4|"_s + Reason}));
        // logind is running here too, so the empty list shows it was passed over and not merely
        // absent.
        QCOMPARE(PrivateBus::LogindInhibitors(system), QStringList());

        inhibitor.Release();
        QCOMPARE(inhibitor.Held(), DBusSleepInhibitor::Holder::None);
        QCOMPARE(PrivateBus::PortalInhibitions(session), QStringList());
    }

    void logindIdleLockWithoutPortal_data() {
        QTest::addColumn<bool>("sessionBus");
        // Both rows must end at logind: in one the session bus works but offers no portal, in the
        // other there is no session bus to ask.
        QTest::newRow("session bus without portal") << true;
        QTest::newRow("no session bus") << false;
    }

    void logindIdleLockWithoutPortal() {
        QFETCH(bool, sessionBus);
        const QDBusConnection session =
            sessionBus ? Connect(*_session)
                       : PrivateBus::Missing(u"no-session-%1"_s.arg(++_connections));
        const QDBusConnection system = Connect(*_system);
        auto inhibitor = std::make_unique<DBusSleepInhibitor>(session, system);

        QVERIFY(inhibitor->Acquire());
        QVERIFY(inhibitor->Acquire());

        QCOMPARE(inhibitor->Held(), DBusSleepInhibitor::Holder::Logind);
        // An idle lock in block mode: no automatic suspend, while the user's own suspend and
        // the blanking of the display stay as they are.
        QCOMPARE(PrivateBus::LogindInhibitors(system),
                 QStringList({u"idle|Quillmere|"_s + Reason + u"|block"_s}));

        inhibitor->Release();
        // Polled, unlike the portal's list: a logind lock lasts until its file descriptor is
        // closed, and the service notices that in its own time.
        QTRY_COMPARE(PrivateBus::LogindInhibitors(system), QStringList());

        QVERIFY(inhibitor->Acquire());
        QTRY_COMPARE(PrivateBus::LogindInhibitors(system).size(), 1);
        // Destroyed without Release, so the destructor alone has to give up the lock that was just
        // taken again.
        inhibitor.reset();
        QTRY_COMPARE(PrivateBus::LogindInhibitors(system), QStringList());
    }

    void withoutAnyBusNothingIsHeldAndThatIsSaidOnce() {
        previousHandler = qInstallMessageHandler(CountUnavailableReports);
        unavailableReports = 0;
        DBusSleepInhibitor inhibitor(PrivateBus::Missing(u"no-session"_s),
                                     PrivateBus::Missing(u"no-system"_s));

        QVERIFY(!inhibitor.Acquire());
        QVERIFY(!inhibitor.Acquire());
        // Nothing was acquired, so this checks that Release copes with having nothing to give
        // back.
        inhibitor.Release();
        qInstallMessageHandler(previousHandler);

        QCOMPARE(inhibitor.Held(), DBusSleepInhibitor::Holder::None);
        // Two failed attempts, one message: the repeat stays silent.
        QCOMPARE(unavailableReports, 1);
    }
};

QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "SleepInhibitorTest.moc"
