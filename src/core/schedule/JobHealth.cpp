/*
 * Tests a job for one problem at a time and returns at the first that applies. The overdue test
 * starts from the time of queueing if there is one, and otherwise from a cron search that begins
 * at the last known run. The shorter overload feeds an empty pipeline state into the full one, and
 * Reason turns the result into text.
 */
#include "core/schedule/JobHealth.h"

#include "core/model/JobConfig.h"
#include "core/schedule/CronExpression.h"
#include "core/text/AppStrings.h"

JobHealth::Problem JobHealth::Of(const JobConfig& job, const std::optional<RunRecord>& lastRun,
                                 const Clock& clock, const QTimeZone& timeZone,
                                 const PipelineState& pipeline) {
    if (job.IsEnabled() && job.IsScheduleUnusable()) {
        return Problem::UnusableSchedule;
    }
    // Robocopy's failure codes, and -1 for a run that could not start (cancelled runs are not
    // recorded).
    if (lastRun && (lastRun->ExitCode > 7 || lastRun->ExitCode < 0)) {
        return Problem::Failed;
    }
    // Comes after the failure check, so a disabled or running job still shows that its last run
    // failed.
    if (!job.IsEnabled() || pipeline.IsRunning) {
        return Problem::None;
    }
    const QDateTime nowUtc = clock.Now().toUTC();
    const qint64 graceSeconds = std::chrono::seconds(OverdueGrace).count();
    if (pipeline.QueuedSince) {
        return pipeline.QueuedSince->toUTC().addSecs(graceSeconds) < nowUtc ? Problem::Overdue
                                                                            : Problem::None;
    }
    // The later of the two recorded times wins, because an older one could report an occurrence
    // that a run has already covered.
    std::optional<QDateTime> reference = job.LastRun();
    if (lastRun && lastRun->EndTime.isValid() && (!reference || lastRun->EndTime > *reference)) {
        reference = lastRun->EndTime;
    }
    if (!reference || !reference->isValid()) {
        return Problem::None;
    }
    const Result<CronExpression> parsed = CronExpression::Parse(job.CronExpression());
    if (!parsed) {
        return Problem::None;
    }
    // With a nightly 02:00 schedule and a last run that ended on Monday at 02:05, this finds
    // Tuesday 02:00; the job is overdue after 02:10, not at 02:10 exactly.
    const std::optional<QDateTime> missed = parsed->Next(reference->toUTC(), timeZone);
    return missed && missed->addSecs(graceSeconds) < nowUtc ? Problem::Overdue : Problem::None;
}

JobHealth::Problem JobHealth::Of(const JobConfig& job, const std::optional<RunRecord>& lastRun,
                                 const Clock& clock, const QTimeZone& timeZone) {
    return Of(job, lastRun, clock, timeZone, PipelineState{});
}

QString JobHealth::Reason(Problem problem) {
    switch (problem) {
    case Problem::None:
        return {};
    case Problem::UnusableSchedule:
        return AppStrings::LblScheduleUnusable();
    case Problem::Failed:
        return AppStrings::HealthLastRunFailed();
    case Problem::Overdue:
        return AppStrings::HealthOverdue();
    }
    return {};
}
