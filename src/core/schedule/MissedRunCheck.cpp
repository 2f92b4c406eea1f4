#include "core/schedule/MissedRunCheck.h"

#include "core/model/JobConfig.h"
#include "core/schedule/CronExpression.h"

bool MissedRunCheck::IsRunMissed(const JobConfig& job, const QDateTime& now,
                                 const QTimeZone& timeZone) {
    if (!job.IsEnabled() || !job.ScheduleSavedAt()) {
        return false;
    }
    QDateTime since = *job.ScheduleSavedAt();
    if (job.LastRun() && *job.LastRun() > since) {
        since = *job.LastRun();
    }
    const Result<CronExpression> parsed = CronExpression::Parse(job.CronExpression());
    if (!parsed) {
        return false;
    }
    // The first occurrence after `since` is no later than now exactly when the most recent one
    // before now is later than `since`. An occurrence at now itself counts: the watcher starts
    // looking strictly after now.
    const std::optional<QDateTime> first = parsed->Next(since.toUTC(), timeZone);
    return first && *first <= now.toUTC();
}
