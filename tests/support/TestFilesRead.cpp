#include "support/TestFiles.h"

#include <QFile>

// A file open for reading may be renamed over or deleted at any time.
QByteArray TestFiles::ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
