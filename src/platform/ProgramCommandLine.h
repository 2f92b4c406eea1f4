#pragma once

#include <QString>

class QProcess;

// Starts programs that take their arguments as one command line in the Windows form.
class ProgramCommandLine {
public:
    // Sets `program` and `commandLine` on `process`. Windows hands the line to the program as it
    // stands; elsewhere it is split by the Windows rules, so the program sees the arguments it
    // would see there.
    static void Apply(QProcess& process, const QString& program, const QString& commandLine);
};
