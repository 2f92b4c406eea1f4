/*
 * Holds at most one inhibition, taken from the desktop portal or, when that fails, from logind.
 * _holder records which of the two granted it, and Release undoes it in the matching way: a Close
 * call for the portal, a closed descriptor for logind. The calls block, so the caller's thread
 * waits for each reply or its timeout.
 */
#include "platform/linux/DBusSleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace {
// Applies to each call: when both services hang, Acquire tries one after the other and returns
// false only after about 20 seconds.
constexpr int CallTimeoutMs = 10000;

const QString Reason = u"Copy jobs are waiting, running or scheduled"_s;

const QString PortalService = u"org.freedesktop.portal.Desktop"_s;

// A call's error, or an empty text when it succeeded.
QString CallError(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return reply.errorName() + u": "_s + reply.errorMessage();
    }
    return {};
}
} // namespace

DBusSleepInhibitor::DBusSleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus)
    : _sessionBus(std::move(sessionBus))
    , _systemBus(std::move(systemBus)) {}

DBusSleepInhibitor::~DBusSleepInhibitor() {
    Release();
}

bool DBusSleepInhibitor::Acquire() {
    // Repeated calls do not stack, so one Release ends the inhibition however often Acquire was
    // called.
    if (_holder != Holder::None) {
        return true;
    }
    QString portalFailure;
    QString logindFailure;
    // logind is asked only after the portal has failed, so when both fail each text holds its own
    // reason for the log line below.
    if (AcquireFromPortal(portalFailure) || AcquireFromLogind(logindFailure)) {
        return true;
    }
    // The flag is never reset: later failures stay silent, though each Acquire still tries both
    // services again.
    if (!_reportedUnavailable) {
        _reportedUnavailable = true;
        qDebug().noquote() << "Automatic suspend cannot be blocked: desktop portal:"
                           << portalFailure << "| logind:" << logindFailure;
    }
    return false;
}

bool DBusSleepInhibitor::AcquireFromPortal(QString& failure) {
    if (!_sessionBus.isConnected()) {
        failure = u"no session bus"_s;
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalService, u"/org/freedesktop/portal/desktop"_s,
                                       u"org.freedesktop.portal.Inhibit"_s, u"Inhibit"_s);
    const QVariantMap options{{u"reason"_s, Reason}};
    // The flag is an unsigned constant because the portal expects a uint32; a signed value would
    // change the call's signature.
    call << QString() << PortalSuspendFlag << options;
    const QDBusMessage reply = _sessionBus.call(call, QDBus::Block, CallTimeoutMs);
    failure = CallError(reply);
    if (!failure.isEmpty()) {
        return false;
    }
    // The path names the request object that stands for this inhibition. Release needs it to call
    // Close, so it is stored before _holder says Portal.
    _portalRequest = reply.arguments().value(0).value<QDBusObjectPath>();
    _holder = Holder::Portal;
    return true;
}

bool DBusSleepInhibitor::AcquireFromLogind(QString& failure) {
    if (!_systemBus.isConnected()) {
        failure = u"no system bus"_s;
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                       u"org.freedesktop.login1.Manager"_s, u"Inhibit"_s);
    // In order: what is blocked, who blocks it, why, and the mode.
    call << u"idle"_s << u"Quillmere"_s << Reason << u"block"_s;
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        _systemBus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid()) {
        failure = reply.error().name() + u": "_s + reply.error().message();
        return false;
    }
    // Keeping the descriptor keeps the lock: the reply's own reference goes when this method
    // returns, and without this one the lock would end at once.
    _logindLock = reply.value();
    _holder = Holder::Logind;
    return true;
}

void DBusSleepInhibitor::Release() {
    switch (_holder) {
    case Holder::None:
        return;
    case Holder::Portal: {
        const QDBusMessage close = QDBusMessage::createMethodCall(
            PortalService, _portalRequest.path(), u"org.freedesktop.portal.Request"_s, u"Close"_s);
        const QDBusMessage reply = _sessionBus.call(close, QDBus::Block, CallTimeoutMs);
        // A failed Close is only logged. The state is cleared all the same, so the next Acquire
        // asks afresh instead of returning true for an old request.
        if (const QString error = CallError(reply); !error.isEmpty()) {
            qDebug().noquote() << "Ending the desktop portal's inhibition failed:" << error;
        }
        _portalRequest = {};
        break;
    }
    case Holder::Logind:
        // Assigning an empty descriptor drops the stored one and closes it, which is how logind
        // learns that the lock has ended; no call is needed.
        _logindLock = {};
        break;
    }
    _holder = Holder::None;
}
