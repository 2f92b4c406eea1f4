#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <chrono>

// One logon task as the stand-in keeps it: the program and its arguments, the recorded run
// level, the start delay after logon, and the settings the task XML carries.
struct TaskDefinition {
    QString Command;
    // The argument text after the program, in the Windows command-line form.
    QString Arguments;
    // Recorded and written back; the stand-in never needs more than the user's rights.
    bool IsHighestRunLevel = false;
    std::chrono::seconds LogonDelay{0};
    bool DisallowStartIfOnBatteries = true;
    bool StopIfGoingOnBatteries = true;
    QString ExecutionTimeLimit = QStringLiteral("PT72H");
    int Priority = 7;

    // A task from the "/tr" text of the create command: the program, read as the first argument
    // of a Windows command line (quoted and escaped, or up to the first blank), then the rest as
    // its arguments.
    static TaskDefinition FromTaskRun(const QString& taskRun, bool isHighestRunLevel);

    // Reads a task XML of the scheduler's shape. A definition must be well formed, hold a
    // logon trigger and an Exec action with a command, and name each element it uses once;
    // otherwise the read fails with why.
    static Result<TaskDefinition> FromXml(const QByteArray& xml);
    // The definition in the scheduler's shape, UTF-8 with the XML declaration.
    QByteArray ToXml(const QString& taskName) const;
};
