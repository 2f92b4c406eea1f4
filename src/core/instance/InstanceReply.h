#pragma once

#include "common/Result.h"
#include "core/model/ExecutionOutcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The running instance's answer to an InstanceRequest: what the command line prints and the code
// it exits with. It travels as one line of JSON: {"exitCode":0,"output":"...","error":"..."}.
struct InstanceReply {
    // The command line's exit codes.
    // The request was done; for a run that was waited for, robocopy ended with a success code.
    static constexpr int Done = 0;
    // Robocopy ended with an error code.
    static constexpr int RunFailed = 1;
    // The run was cancelled or failed to run, or the request could not be done at all.
    static constexpr int NotDone = 2;
    // No job, or more than one, goes by the name or Id given.
    static constexpr int UnknownJob = 3;

    int ExitCode = Done;
    // For standard output.
    QString Output;
    // For standard error.
    QString Error;

    bool operator==(const InstanceReply&) const = default;

    static InstanceReply Failed(int exitCode, QString error);
    // The exit code for a run that was waited for: Done for robocopy's success codes (0 to 7),
    // RunFailed for its error codes, NotDone for a cancellation, a system error or a job that
    // was already queued or running.
    static int ExitCodeFor(const ExecutionOutcome& outcome);

    // The answer as it travels, without a line end.
    QByteArray ToLine() const;
    // Reads a line that ToLine made; a Failure with the reason for anything else, including an
    // exit code outside Done to UnknownJob.
    static Result<InstanceReply> FromLine(QByteArrayView line);
};
