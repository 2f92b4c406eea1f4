/*
 * Writes single files and reads whole folder trees into maps that tests can compare.
 */
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace TestFiles {

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Flushing here brings a failure to write QFile's buffered bytes into the return value;
    // closing the file would not report it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

QMap<QString, QByteArray> Tree(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), ReadAll(path));
    }
    return files;
}

} // namespace TestFiles
