/*
 * Turns the way a run ended, together with its facts, into one finished report. A switch picks the
 * ending and each branch returns a complete value, so whatever a branch leaves out keeps the
 * default from the header: null texts and false flags. Nothing is stored between calls. For a run
 * that robocopy ended itself, OfExitCode first picks the ending, and Of then needs the same code
 * in the facts.
 */
#include "core/run/RunReport.h"

#include "core/copy/RobocopyProcess.h"
#include "core/model/ErrorLogItem.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

namespace {

// Robocopy's own codes up to 7 say what it copied; from 8 on, that something failed.
constexpr int HighestSuccessCode = 7;

QString Format(const QString& text, const QStringList& arguments) {
    return CompositeFormat::Format(text, arguments);
}

} // namespace

RunReport RunReport::Of(Ending ending, const Facts& facts) {
    using Kind = ExecutionOutcome::Kind;
    const QString& name = facts.JobName;
    const QString& trigger = facts.TriggerType;
    switch (ending) {
    case Ending::AlreadyQueued:
        // The exit code is -1 in each branch except Completed, because there robocopy gave no code
        // to pass on.
        return {.Outcome = {Kind::NotAdmitted, -1},
                .StatusMessage = Format(AppStrings::StatusJobAlreadyQueued(), {name})};
    case Ending::QueueCanceled:
        // Neither kind of cancellation is recorded or counts as failed; this one, unlike a
        // cancellation that held the slot, sends no notification either.
        return {.Outcome = {Kind::Canceled, -1},
                .Status = AppStrings::StatusJobQueueCanceled(),
                .StatusMessage = Format(AppStrings::StatusJobQueueCanceledMsg(), {name}),
                .LogMessage = Format(AppStrings::LogQueueCanceled(), {trigger}),
                .LogType = ErrorLogItem::LogTypeWarning()};
    case Ending::Canceled:
        return {.Outcome = {Kind::Canceled, -1},
                .Status = AppStrings::StatusJobCanceled(),
                .StatusMessage = Format(AppStrings::StatusJobCanceledMsg(), {name}),
                .LogMessage = Format(AppStrings::LogProcessCanceled(), {trigger}),
                .LogType = ErrorLogItem::LogTypeWarning(),
                .IsNotified = true};
    case Ending::SourceEmpty: {
        // Both texts take the count, but in different positions: second in the status message,
        // first in the log.
        const QString count = QString::number(facts.EntriesAtRisk);
        return {.Outcome = {Kind::Refused, -1},
                .Status = AppStrings::StatusJobSourceEmpty(),
                .StatusMessage = Format(AppStrings::StatusJobSourceEmptyMsg(), {name, count}),
                .LogMessage = Format(AppStrings::LogSourceEmpty(), {count, trigger}),
                .LogType = ErrorLogItem::LogTypeError(),
                .IsNotified = true,
                .IsRecorded = true,
                .IsFailed = true};
    }
    case Ending::Succeeded:
    case Ending::Failed: {
        const bool failed = ending == Ending::Failed;
        const QString code = QString::number(facts.ExitCode);
        // Built before the report because it is used twice: as the job's status and, whole, as the
        // second argument of the status message. With exit code 3, "3" goes into the success text,
        // and that result goes in after the job name.
        const QString status = Format(failed ? AppStrings::StatusJobCompletedError()
                                             : AppStrings::StatusJobCompletedSuccess(),
                                      {code});
        // Completed covers codes of 8 and more too, so the kind alone doesn't tell success from
        // failure; IsFailed and the log type do.
        return {.Outcome = {Kind::Completed, facts.ExitCode},
                .Status = status,
                .StatusMessage = Format(AppStrings::StatusJobFinished(), {name, status}),
                .LogMessage = Format(AppStrings::LogBackupFinished(), {trigger, code}),
                .LogType = failed ? ErrorLogItem::LogTypeError() : ErrorLogItem::LogTypeSuccess(),
                .IsNotified = true,
                .IsRecorded = true,
                .IsFailed = failed};
    }
    case Ending::StartFailed:
    case Ending::EndedUnexpectedly: {
        // Picks only the texts; outcome, log type and flags are the same for both endings.
        const bool started = ending == Ending::EndedUnexpectedly;
        const QString program = RobocopyProcess::ProgramName();
        return {.Outcome = {Kind::SystemError, -1},
                .Status = AppStrings::StatusJobSystemError(),
                .StatusMessage = Format(started ? AppStrings::StatusJobEndedUnexpectedly()
                                                : AppStrings::StatusJobStartFailed(),
                                        {name, program, facts.Reason}),
                .LogMessage = Format(started ? AppStrings::LogEndedUnexpectedly()
                                             : AppStrings::LogStartFailed(),
                                     {program, facts.Reason, trigger}),
                .LogType = ErrorLogItem::LogTypeError(),
                .IsNotified = true,
                .IsRecorded = true,
                .IsFailed = true};
    }
    case Ending::UnexpectedError:
        return {.Outcome = {Kind::SystemError, -1},
                .Status = AppStrings::StatusJobSystemError(),
                .StatusMessage = Format(AppStrings::StatusJobUnexpectedError(), {name}),
                .LogMessage = Format(AppStrings::LogExceptionOccurred(), {facts.Reason, trigger}),
                .LogType = ErrorLogItem::LogTypeError(),
                .IsNotified = true,
                .IsRecorded = true,
                .IsFailed = true};
    }
    // Each ending returns inside the switch, which has no default so that a compiler can warn
    // about an unhandled new one. Getting here is undefined behaviour in a release build.
    Q_UNREACHABLE();
    return {};
}

RunReport::Ending RunReport::OfExitCode(int exitCode) {
    // 7 gives Succeeded and 8 gives Failed. There is no lower bound, so the -1 that stands for no
    // exit code must not be passed in.
    return exitCode > HighestSuccessCode ? Ending::Failed : Ending::Succeeded;
}
