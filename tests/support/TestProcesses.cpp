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
    // The state follows the parenthesised program name.
    const QByteArray fields = stat.readAll();
    return !fields.mid(fields.lastIndexOf(')') + 2, 1).startsWith('Z');
}
