/*
 * Sends notices as asynchronous D-Bus calls, so showing one never waits for the notification
 * service. Until the service's capabilities are known, notices collect in a queue; the answer, or
 * its failure, settles how bodies are written and sends the queue in order. From then on each
 * notice goes out directly. Replies arrive through the event loop, and the handlers are bound to a
 * context object that dies with the notifier.
 */
#include "platform/linux/DBusDesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString Service = u"org.freedesktop.Notifications"_s;
const QString Path = u"/org/freedesktop/Notifications"_s;
const QString Interface = u"org.freedesktop.Notifications"_s;
// The name of the app's icon and of its launcher (quillmere.desktop), as installed.
const QString AppIcon = u"quillmere"_s;
const QString AppName = u"Quillmere"_s;

// The urgency hint's levels.
constexpr uchar NormalUrgency = 1;
// The server's own default display time.
constexpr int DefaultTimeout = -1;
} // namespace

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection bus)
    : _bus(std::move(bus)) {}

DBusDesktopNotifier::~DBusDesktopNotifier() = default;

void DBusDesktopNotifier::Show(const QString& title, const QString& body, Kind kind) {
    const Notice notice{title, body, kind};
    if (_readsBodyMarkup) {
        Send(notice);
        return;
    }
    _waiting.append(notice);
    // Only the notice that finds the queue empty asks. Later ones see a size of 2 or more and just
    // join it, so a single GetCapabilities call is under way.
    if (_waiting.size() == 1) {
        AskCapabilities();
    }
}

void DBusDesktopNotifier::AskCapabilities() {
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, u"GetCapabilities"_s);
    // _context is both the watcher's parent and the connection's context, so destroying the
    // notifier first drops the callback, which would otherwise use a dangling `this`.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), &_context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &_context,
                     [this](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *finished;
                         // Without an answer the notices still go out, as plain text.
                         _readsBodyMarkup =
                             !reply.isError() && reply.value().contains(u"body-markup"_s);
                         // The answer is stored before this loop because Send reads it. The
                         // exchange empties the member and leaves the loop a list of its own.
                         for (const Notice& notice : std::exchange(_waiting, {})) {
                             Send(notice);
                         }
                     });
}

void DBusDesktopNotifier::Send(const Notice& notice) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, u"Notify"_s);
    // The notification specification types urgency as a byte, hence the uchar constant; an int
    // would travel as another D-Bus type.
    const QVariantMap hints{
        {u"urgency"_s, QVariant::fromValue(NormalUrgency)},
        {u"desktop-entry"_s, AppIcon},
        {u"category"_s,
         notice.kind == Kind::Warning ? u"transfer.error"_s : u"transfer.complete"_s},
    };
    // Only the body is escaped, since the specification allows markup there and not in the title.
    const QString body =
        _readsBodyMarkup.value_or(false) ? notice.body.toHtmlEscaped() : notice.body;
    // Notify takes its arguments by position and exact type: 0U must stay unsigned and means that
    // no earlier notice is replaced, and the empty list means no action buttons.
    call << AppName << 0U << AppIcon << notice.title << body << QStringList() << hints
         << DefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), &_context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &_context,
                     [this](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) {
                             ReportFailure(finished->error().name() + u": "_s +
                                           finished->error().message());
                         }
                     });
}

void DBusDesktopNotifier::ReportFailure(const QString& failure) {
    // Only the first failure is logged, so a desktop without the service does not add a line for
    // each notice.
    if (!_reportedFailure) {
        _reportedFailure = true;
        qDebug().noquote() << "Desktop notifications cannot be shown:" << failure;
    }
}
