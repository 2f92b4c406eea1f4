#pragma once

#include "core/copy/RobocopyCommand.h"

#include <QString>

class JobConfig;

// Runs robocopy for a job. The argument string comes from RobocopyCommand; the builder's
// operations are reachable here too, where callers expect them.
class RobocopyRunner {
public:
    static QString BuildCommand(const JobConfig& job) { return RobocopyCommand::BuildCommand(job); }
    static QString CleanFolderPath(const QString& path) {
        return RobocopyCommand::CleanFolderPath(path);
    }
    static QString EscapePathForRobocopy(const QString& path) {
        return RobocopyCommand::EscapePathForRobocopy(path);
    }
};
