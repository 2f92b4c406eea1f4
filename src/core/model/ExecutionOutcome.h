#pragma once

// How one run handed to the execution pipeline ended.
struct ExecutionOutcome {
    enum class Kind {
        // The job was already queued or running, so this run never started.
        NotAdmitted,
        // Robocopy ran to its end; ExitCode holds its code.
        Completed,
        // Cancelled while queued or running.
        Canceled,
        // Robocopy could not be started, or the run failed unexpectedly.
        SystemError,
        // Refused before robocopy started: a mirror of an empty source would empty the backup.
        Refused,
    };

    Kind Result = Kind::NotAdmitted;
    // Robocopy's exit code for a completed run, -1 otherwise.
    int ExitCode = -1;

    bool operator==(const ExecutionOutcome&) const = default;
};
