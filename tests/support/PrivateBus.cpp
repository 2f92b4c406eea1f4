/*
 * Starts a dbus-daemon of its own and python-dbusmock services on it, so tests can talk to mocked
 * desktop services away from the real buses. The constructor reads the daemon's address, which
 * Connect and StartMock then use; StartMock returns once the service name is registered. The
 * static readers query a mock over a given connection and turn each recorded entry into one string
 * joined with '|', ready to compare.
 */
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Debian's interpreter, which has python3-dbusmock, ahead of any other on the path.
QString Python() {
    const QString debian = QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s});
    return debian.isEmpty() ? u"python3"_s : debian;
}

// Asks first and kills after five seconds, waiting each time so that the process has ended before
// its QProcess is destroyed.
void Stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}
} // namespace

PrivateBus::PrivateBus()
    : _connectionName(u"private-bus-watch-"_s + QUuid::createUuid().toString(QUuid::Id128)) {
    // Without forking, the daemon stays this QProcess's child, so its state can be watched and
    // Stop reaches it. It prints its address on standard output.
    _daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
    if (!_daemon.waitForStarted(10000)) {
        return;
    }
    QDeadlineTimer deadline(10s);
    // Waits in short slices for a whole line, and gives up early when the daemon exits.
    while (!_daemon.canReadLine() && !deadline.hasExpired() &&
           _daemon.state() == QProcess::Running) {
        _daemon.waitForReadyRead(100);
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    // The mocks go before the daemon, so they do not lose their bus while still running.
    for (auto& mock : _mocks) {
        Stop(*mock);
    }
    QDBusConnection::disconnectFromBus(_connectionName);
    Stop(_daemon);
}

QDBusConnection PrivateBus::Connect(const QString& name) const {
    return QDBusConnection::connectToBus(_address, name);
}

// The role picks the address variable and the dbusmock option, but both roles lead to the same
// private daemon, so one bus can play system and session bus. Only the mock's environment is
// changed, not that of the test process.
bool PrivateBus::StartMock(const QString& templateName, const QString& serviceName, Role role,
                           const QString& parameters) {
    auto mock = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const bool system = role == Role::SystemBus;
    environment.insert(system ? u"DBUS_SYSTEM_BUS_ADDRESS"_s : u"DBUS_SESSION_BUS_ADDRESS"_s,
                       _address);
    mock->setProcessEnvironment(environment);
    mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{u"-m"_s, u"dbusmock"_s, system ? u"--system"_s : u"--session"_s,
                          u"--template"_s, templateName};
    if (!parameters.isEmpty()) {
        arguments << u"--parameters"_s << parameters;
    }
    mock->start(Python(), arguments);
    if (!mock->waitForStarted(10000)) {
        return false;
    }
    // Stored before the wait for the name, so the destructor also stops a mock whose service never
    // appears.
    _mocks.push_back(std::move(mock));
    // Later calls get the same connection back, since QtDBus returns an existing one for a known
    // name.
    const QDBusConnection watch = Connect(_connectionName);
    QDeadlineTimer deadline(20s);
    // A started process does not own its name yet, so the bus is polled. A mock that exits early,
    // for example because the Python module is absent, ends the wait before the 20 seconds are
    // over.
    while (!deadline.hasExpired()) {
        if (watch.interface()->isServiceRegistered(serviceName)) {
            return true;
        }
        if (_mocks.back()->state() == QProcess::NotRunning) {
            return false;
        }
        QThread::msleep(20);
    }
    return false;
}

// Nothing listens at this path, so the connection comes back unconnected. The name must be unused,
// or QtDBus would return the connection already held under it.
QDBusConnection PrivateBus::Missing(const QString& name) {
    return QDBusConnection::connectToBus(u"unix:path=/nonexistent/quillmere-no-bus"_s, name);
}

QString PrivateBus::PortalTemplate() {
    return QStringLiteral(QUILLMERE_SOURCE_DIR "/tests/support/portal_inhibit.py");
}

namespace {
// Blocks for up to ten seconds. QtDBus leaves an array of structures packed in a QDBusArgument, so
// callers must unpack the fields in the order and types of the D-Bus signature.
QDBusArgument CallForArray(const QDBusConnection& bus, const QString& service, const QString& path,
                           const QString& interface, const QString& method,
                           const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.arguments().value(0).value<QDBusArgument>();
}
} // namespace

QStringList PrivateBus::LogindInhibitors(const QDBusConnection& bus) {
    const QDBusArgument array =
        CallForArray(bus, u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                     u"org.freedesktop.login1.Manager"_s, u"ListInhibitors"_s);
    QStringList inhibitors;
    array.beginArray();
    while (!array.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0;
        uint pid = 0;
        array.beginStructure();
        // The user and process ids are read only to consume the whole structure; they differ
        // between runs and stay out of the text. An entry looks like "sleep|App|Copying|block".
        array >> what >> who >> why >> mode >> uid >> pid;
        array.endStructure();
        inhibitors.append(QStringList{what, who, why, mode}.join(u'|'));
    }
    array.endArray();
    return inhibitors;
}

QStringList PrivateBus::PortalInhibitions(const QDBusConnection& bus) {
    const QDBusArgument array =
        CallForArray(bus, u"org.freedesktop.portal.Desktop"_s, u"/org/freedesktop/portal/desktop"_s,
                     u"org.freedesktop.portal.Inhibit"_s, u"ActiveInhibitions"_s);
    QStringList inhibitions;
    array.beginArray();
    while (!array.atEnd()) {
        QDBusObjectPath handle;
        uint flags = 0;
        QString reason;
        array.beginStructure();
        array >> handle >> flags >> reason;
        array.endStructure();
        // The handle is left out; flags 4 with the reason "Copying" give "4|Copying".
        inhibitions.append(QString::number(flags) + u'|' + reason);
    }
    array.endArray();
    return inhibitions;
}

QStringList PrivateBus::Notifications(const QDBusConnection& bus) {
    // Asks dbusmock's own interface on the notification object for the recorded Notify calls, each
    // a timestamp with the list of arguments.
    const QDBusArgument array =
        CallForArray(bus, u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                     u"org.freedesktop.DBus.Mock"_s, u"GetMethodCalls"_s, {u"Notify"_s});
    QStringList notifications;
    array.beginArray();
    while (!array.atEnd()) {
        quint64 timestamp = 0;
        QVariantList arguments;
        array.beginStructure();
        array >> timestamp >> arguments;
        array.endStructure();
        // Notify's app name, replaced id, icon, summary, body, actions, hints and timeout.
        notifications.append(arguments.value(3).toString() + u'|' + arguments.value(4).toString());
    }
    array.endArray();
    return notifications;
}
