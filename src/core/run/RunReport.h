#pragma once

#include "core/model/ExecutionOutcome.h"

#include <QString>
#include <QtGlobal>

// How each way a run can end is told: to the caller that waits for it, on the job's status, on
// the status line, in the log, to the completion notification and to the run history. The one
// place that ties an ending to its texts, so that no two places decide them apart.
struct RunReport {
    // Every way a run handed to the execution pipeline ends.
    enum class Ending {
        // The job was already queued or running; nothing else happens.
        AlreadyQueued,
        // Cancelled while it waited for the slot.
        QueueCanceled,
        // Cancelled, or ended without an exit code by a cancellation, once it held the slot.
        Canceled,
        // The mirror guard kept robocopy from emptying the destination; nothing ran.
        SourceEmpty,
        // Robocopy ended by itself with 0 to 7.
        Succeeded,
        // Robocopy ended by itself with 8 or more.
        Failed,
        // Robocopy could not be started.
        StartFailed,
        // Robocopy started and did not end by itself.
        EndedUnexpectedly,
        // Anything else went wrong.
        UnexpectedError,
    };

    // What the texts are made of.
    struct Facts {
        QString JobName{};
        QString TriggerType{};
        // Robocopy's own exit code, for Succeeded and Failed.
        int ExitCode = -1;
        // What a mirror over the empty source would have deleted, for SourceEmpty.
        qint64 EntriesAtRisk = 0;
        // The system's words, for StartFailed, EndedUnexpectedly and UnexpectedError.
        QString Reason{};
    };

    // The report of `ending`, in the current UI language.
    static RunReport Of(Ending ending, const Facts& facts);
    // Succeeded or Failed, for a run robocopy ended by itself with `exitCode`.
    static Ending OfExitCode(int exitCode);

    // AlreadyQueued changes nothing but the status line: its Status and LogMessage are null.
    ExecutionOutcome Outcome{};
    // The job's new Status.
    QString Status{};
    QString StatusMessage{};
    QString LogMessage{};
    QString LogType{};
    // The completion notification goes out (when a channel is on).
    bool IsNotified = false;
    // The run history records the run.
    bool IsRecorded = false;
    // An error, a system error, or a run that robocopy never started: the job needs a look.
    bool IsFailed = false;
};
