/*
 * Picks the base address at each call: the trimmed environment variable if it passes the checks,
 * otherwise the public service.
 */
#include "core/notify/NtfyServer.h"

#include <QUrl>
#include <QtGlobal>

using namespace Qt::Literals::StringLiterals;

QString NtfyServer::BaseAddress() {
    const QString defaultAddress = u"https://ntfy.sh/"_s;
    const QString configured = qEnvironmentVariable(AddressVariable).trimmed();
    if (configured.isEmpty()) {
        return defaultAddress;
    }
    // Strict parsing rejects malformed text instead of repairing it. A query or fragment is
    // refused because a topic name is appended to the end.
    const QUrl url(configured, QUrl::StrictMode);
    const bool usable = url.isValid() && !url.host().isEmpty() &&
                        (url.scheme() == u"https" || url.scheme() == u"http") && !url.hasQuery() &&
                        !url.hasFragment();
    if (!usable) {
        qWarning("%s is not an absolute http or https address; using the public ntfy service",
                 AddressVariable);
        return defaultAddress;
    }
    return configured.endsWith(u'/') ? configured : configured + u'/';
}
