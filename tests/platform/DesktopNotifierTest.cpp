#include "platform/linux/DBusDesktopNotifier.h"
#include "support/PrivateBus.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The notifier against dbusmock's notification service on a private session bus.
class DesktopNotifierTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> _bus;
    int _connections = 0;

    QDBusConnection Connect() { return _bus->Connect(u"notifier-test-%1"_s.arg(++_connections)); }

private Q_SLOTS:
    void init() {
        _bus = std::make_unique<PrivateBus>();
        QVERIFY(_bus->IsRunning());
    }

    void cleanup() { _bus.reset(); }

    // The body is escaped only for a service that reads markup in it; the summary is plain
    // text by the protocol. Notices made while the service is asked keep their order.
    void bodyMarkup_data() {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("body");

        QTest::newRow("service reads markup") << QString() << u"1 &lt; 2 &amp; 3"_s;
        QTest::newRow("plain-text service")
            << u"{\"capabilities\": \"body actions\"}"_s << u"1 < 2 & 3"_s;
    }

    void bodyMarkup() {
        QFETCH(QString, parameters);
        QFETCH(QString, body);
        QVERIFY(_bus->StartMock(u"notification_daemon"_s, u"org.freedesktop.Notifications"_s,
                                PrivateBus::Role::SessionBus, parameters));
        const QDBusConnection connection = Connect();
        DBusDesktopNotifier notifier(connection);

        notifier.Show(u"Photos & Music"_s, u"1 < 2 & 3"_s, DesktopNotifier::Kind::Warning);
        notifier.Show(u"Second"_s, u"plain"_s, DesktopNotifier::Kind::Information);
        notifier.Show(u"Third"_s, u"plain"_s, DesktopNotifier::Kind::Information);

        QTRY_COMPARE(
            PrivateBus::Notifications(connection),
            (QStringList{u"Photos & Music|"_s + body, u"Second|plain"_s, u"Third|plain"_s}));
    }
};

QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "DesktopNotifierTest.moc"
