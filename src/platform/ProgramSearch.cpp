#include "platform/ProgramSearch.h"

#include <QDir>
#include <QStringList>

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

QString Normalised(const QString& folder) {
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

} // namespace

void ProgramSearch::PutFirstOnPath(const QString& folder) {
    const QString wanted = Normalised(folder);
    QStringList entries{QDir::toNativeSeparators(wanted)};
    const QString current = qEnvironmentVariable("PATH");
    // Empty entries stay: they stand for the working folder, and the user put them there.
    const QStringList currentEntries =
        current.isEmpty() ? QStringList() : current.split(QDir::listSeparator());
    for (const QString& entry : currentEntries) {
        if (Normalised(entry).compare(wanted, PathCase) != 0) {
            entries.append(entry);
        }
    }
    qputenv("PATH", entries.join(QDir::listSeparator()).toLocal8Bit());
}
