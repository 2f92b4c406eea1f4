/*
 * Keeps a cancellable watcher for each enabled job it is asked to start and passes the runs on to
 * the pipeline. _ctsList ties this together: a restart cancels and drops the old entry before
 * adding a new one, and scheduled and missed runs alike take their token from the job's entry.
 * QueueMissedRuns therefore finds jobs only after their watchers were started.
 */
#include "core/schedule/SchedulerControl.h"

#include "core/async/Dispatcher.h"
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/schedule/MissedRunCheck.h"
#include "core/text/AppStrings.h"

#include <QStringList>

SchedulerControl::SchedulerControl(const JobListModel& jobs, ExecuteJob executeJob, Clock clock,
                                   JobScheduler::AddLog addLog)
    : _jobs(jobs)
    , _executeJob(std::move(executeJob))
    , _clock(clock)
    , _scheduler(clock, Dispatcher::Ui(), std::move(addLog)) {}

void SchedulerControl::StartAllSchedulers() {
    for (int row = 0; row < _jobs.Count(); ++row) {
        RestartScheduler(_jobs.At(row));
    }
}

void SchedulerControl::RestartScheduler(JobConfig* job) {
    // Must come first: inserting under the same Id would replace the old source without cancelling
    // it, leaving two watchers on one job.
    StopScheduler(job->Id());
    if (!job->IsEnabled()) {
        return;
    }
    const CancellationSource cts = CancellationSource::CreateLinked(_tasks.Token());
    _ctsList.insert(job->Id(), cts);
    // The watcher holds the job only while it is listed; it is handed to the pipeline shared.
    const std::weak_ptr<JobConfig> listed = _jobs.SharedAt(_jobs.IndexOf(job));
    JobScheduler::ExecuteJob executeJob = [executeJob = _executeJob, listed, token = cts.Token()] {
        return executeJob(listed.lock(), token, AppStrings::TriggerScheduled());
    };
    _tasks.Start(_scheduler.StartJobWatcherAsync(job, std::move(executeJob), cts.Token()),
                 "A job watcher");
}

void SchedulerControl::StopScheduler(const QString& jobId) {
    const auto entry = _ctsList.constFind(jobId);
    if (entry == _ctsList.cend()) {
        return;
    }
    // Copied before the erase, which invalidates the iterator. The entry is gone by the time
    // Cancel runs, so whatever reacts to the cancellation finds no watcher listed for this job.
    CancellationSource cts = *entry;
    _ctsList.erase(entry);
    cts.Cancel();
}

void SchedulerControl::StopAllSchedulers() {
    // A snapshot of the keys, because StopScheduler erases from the hash during the loop.
    const QStringList watchedJobIds = _ctsList.keys();
    for (const QString& jobId : watchedJobIds) {
        StopScheduler(jobId);
    }
}

void SchedulerControl::QueueMissedRuns() {
    // One reading of the clock serves the whole list, so the jobs are judged against the same
    // moment.
    const QDateTime now = _clock.Now();
    for (int row = 0; row < _jobs.Count(); ++row) {
        JobConfig* job = _jobs.At(row);
        const auto watcher = _ctsList.constFind(job->Id());
        if (watcher == _ctsList.cend() || !MissedRunCheck::IsRunMissed(*job, now)) {
            continue;
        }
        // Linked to the watcher like a scheduled run, so that saving, switching off or deleting
        // the job cancels it.
        _tasks.Start(
            _executeJob(_jobs.SharedAt(row), watcher->Token(), AppStrings::TriggerMissed()),
            "A missed run");
    }
}
