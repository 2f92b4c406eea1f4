/*
 * Splits a Windows-style command line into separate arguments and gives them to the process as a
 * list, replacing those set before.
 */
#include "platform/ProcessArguments.h"

#include "common/WindowsCommandLine.h"

#include <QProcess>
#include <QStringList>

void ProcessArguments::SetCommandLine(QProcess& process, const QString& commandLine) {
    QStringList arguments;
    for (const std::string& argument :
         quillmere::SplitWindowsCommandLine(commandLine.toStdString())) {
        arguments.append(QString::fromStdString(argument));
    }
    process.setArguments(arguments);
}
