#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Whole-file helpers for tests that prepare and inspect stored files.
namespace TestFiles {

// The file's bytes; empty when it cannot be read. The file may be replaced or deleted while it
// is read, as the app's saves do at any moment.
QByteArray ReadAll(const QString& path);
// Replaces the file's content; false when it cannot be written completely.
[[nodiscard]] bool WriteAll(const QString& path, const QByteArray& bytes);
// Every file below `root`, hidden ones too, by its path relative to `root`, with its content.
QMap<QString, QByteArray> Tree(const QString& root);

} // namespace TestFiles
