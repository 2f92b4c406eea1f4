#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A D-Bus daemon of its own for one test, with python3-dbusmock services on it standing in for
// the desktop portal or logind. Everything it started ends with it.
class PrivateBus {
public:
    enum class Role { SessionBus, SystemBus };

    PrivateBus();
    ~PrivateBus();

    bool IsRunning() const { return !_address.isEmpty(); }
    QString Address() const { return _address; }
    // A connection of the test's own; `name` must be unique in the process.
    QDBusConnection Connect(const QString& name) const;

    // Serves dbusmock's `templateName` (a template name or a file path) on this bus, as the bus
    // of `role`, with the template's `parameters` (a JSON object, as dbusmock's -p takes it);
    // returns once `serviceName` is on the bus, false if it never comes.
    bool StartMock(const QString& templateName, const QString& serviceName, Role role,
                   const QString& parameters = {});

    // A connection that is never connected, for "no such bus".
    static QDBusConnection Missing(const QString& name);
    // The portal mock's template beside this helper.
    static QString PortalTemplate();

    // What the mocks hold now: logind's inhibitors as "what|who|why|mode", the portal mock's
    // inhibitions as "flags|reason".
    static QStringList LogindInhibitors(const QDBusConnection& bus);
    static QStringList PortalInhibitions(const QDBusConnection& bus);
    // The notifications that the mock of dbusmock's notification_daemon template was asked to
    // show, in order, as "summary|body".
    static QStringList Notifications(const QDBusConnection& bus);

private:
    QProcess _daemon;
    QString _address;
    std::vector<std::unique_ptr<QProcess>> _mocks;
    QString _connectionName;
};
