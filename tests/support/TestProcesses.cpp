#include "support/TestProcesses.h"

#include <QByteArray>
#include <QFile>
#include <QString>

using namespace Qt::StringLiterals;

bool TestProcesses::IsAlive(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The state follows the parenthesised program name. A process being reaped can still be
    // opened but no longer read: it has ended too.
    const QByteArray fields = stat.readAll();
    const qsizetype nameEnd = fields.lastIndexOf(')');
    if (nameEnd < 0) {
        return false;
    }
    return !fields.mid(nameEnd + 2, 1).startsWith('Z');
}
