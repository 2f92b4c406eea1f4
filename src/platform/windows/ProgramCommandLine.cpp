/*
 * Points a QProcess at a program with a raw command line, and drops an earlier argument list that
 * Qt would otherwise put before it.
 */
#include "platform/ProgramCommandLine.h"

#include <QProcess>

void ProgramCommandLine::Apply(QProcess& process, const QString& program,
                               const QString& commandLine) {
    process.setProgram(program);
    process.setArguments({});
    process.setNativeArguments(commandLine);
}
