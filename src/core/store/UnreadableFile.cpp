/*
 * Moves a file aside under a timestamped name that is not yet taken, and reports that name to the
 * caller.
 */
#include "core/store/UnreadableFile.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

std::optional<QString> UnreadableFile::KeepAside(const QString& path, const QDateTime& now) {
    const QString stem = path + u".unreadable-"_s + now.toString(u"yyyyMMdd-HHmmss"_s);
    QString target = stem;
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = stem + u'-' + QString::number(n);
    }
    // The copy is tried only when the rename fails, and then the original also stays at `path`.
    if (QFile::rename(path, target) || QFile::copy(path, target)) {
        return target;
    }
    return std::nullopt;
}
