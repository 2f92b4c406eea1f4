#pragma once

#include "core/model/RunResult.h"

#include <QDateTime>
#include <QString>

// The stored outcome of a job's last run.
struct RunRecord {
    QString JobId;
    RunResult Result;
    // Robocopy's exit code, or -1 when it was stopped or did not start.
    int ExitCode = 0;
    QDateTime EndTime;

    bool operator==(const RunRecord&) const = default;
};
