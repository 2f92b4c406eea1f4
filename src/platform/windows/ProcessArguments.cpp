/*
 * Hands a prepared command line to a QProcess verbatim, without Qt's quoting.
 */
#include "platform/ProcessArguments.h"

#include <QProcess>

void ProcessArguments::SetCommandLine(QProcess& process, const QString& commandLine) {
    process.setNativeArguments(commandLine);
}
