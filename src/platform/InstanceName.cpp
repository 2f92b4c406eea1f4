/*
 * Builds a file-safe and socket-safe name by swapping every character outside ASCII letters,
 * digits, '-', '_' and '.' for '_', so "Global\App" becomes "Global_App".
 */
#include "platform/InstanceName.h"

QString InstanceName::ToLocalName(QStringView mutexName) {
    QString local;
    local.reserve(mutexName.size());
    for (const QChar c : mutexName) {
        const bool isSafe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                            (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        local.append(isSafe ? c : u'_');
    }
    // An empty name becomes "_" and ".x" becomes "_.x", so the result is never empty, "." or "..".
    if (local.isEmpty() || local.startsWith(u'.')) {
        local.prepend(u'_');
    }
    return local;
}
