#include "platform/LocalTimeZone.h"

#include <QFileInfo>
#include <QtGlobal>

void LocalTimeZone::LoadOnce() {
    // An explicit TZ is the user's choice; leave it alone. ":<file>" makes the C library load
    // that file once instead of re-checking /etc/localtime at each conversion.
    const QString zoneFile = QStringLiteral("/etc/localtime");
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(zoneFile)) {
        return;
    }
    qputenv("TZ", ":" + zoneFile.toLocal8Bit());
}
