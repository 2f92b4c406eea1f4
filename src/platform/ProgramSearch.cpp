#include "platform/ProgramSearch.h"

#include <QDir>
#include <QStringList>

#ifdef Q_OS_WIN
#include <stdlib.h>
#endif

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;

// qputenv takes the ANSI code page on Windows, which turns every character outside it (a user
// folder named in another script) into a question mark; the wide form keeps them all.
void SetPath(const QString& value) {
    _wputenv_s(L"PATH", reinterpret_cast<const wchar_t*>(value.utf16()));
}
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;

void SetPath(const QString& value) {
    qputenv("PATH", value.toLocal8Bit());
}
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
    SetPath(entries.join(QDir::listSeparator()));
}
