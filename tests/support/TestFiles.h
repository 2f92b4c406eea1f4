#pragma once

#include <QByteArray>
#include <QString>

// Whole-file helpers for tests that prepare and inspect stored files.
namespace TestFiles {

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// Replaces the file's content; false when it cannot be written completely.
[[nodiscard]] bool WriteAll(const QString& path, const QByteArray& bytes);

} // namespace TestFiles
