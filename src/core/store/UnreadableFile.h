#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// A stored file that cannot be read is moved out of the way before anything is saved, so the
// next save never overwrites it unread.
class UnreadableFile {
public:
    // Renames (or, failing that, copies) `path` to "<path>.unreadable-<yyyyMMdd-HHmmss>" in
    // `now`'s time, with "-<n>" appended while that name is taken. The new name, or nothing when
    // the file could not be kept.
    static std::optional<QString> KeepAside(const QString& path, const QDateTime& now);
};
