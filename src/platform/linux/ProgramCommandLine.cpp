/*
 * Sets the program and, split from one Windows-style command line, its arguments; both must be in
 * place before the process is started.
 */
#include "platform/ProgramCommandLine.h"

#include "common/WindowsCommandLine.h"

#include <QProcess>
#include <QStringList>

void ProgramCommandLine::Apply(QProcess& process, const QString& program,
                               const QString& commandLine) {
    QStringList arguments;
    for (const std::string& argument :
         quillmere::SplitWindowsCommandLine(commandLine.toStdString())) {
        arguments.append(QString::fromStdString(argument));
    }
    process.setProgram(program);
    process.setArguments(arguments);
}
