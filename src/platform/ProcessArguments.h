#pragma once

#include <QString>

class QProcess;

// Hands a program its arguments given as one Windows command line.
class ProcessArguments {
public:
    // On Windows the line is passed on as it stands; elsewhere it is split by the Windows rules
    // into the argument list, so the program reads the same arguments on both systems. No
    // shell is involved.
    static void SetCommandLine(QProcess& process, const QString& commandLine);
};
