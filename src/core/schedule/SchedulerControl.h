#pragma once

#include "core/async/CancellationSource.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/schedule/JobScheduler.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class JobConfig;
class JobListModel;

// The schedule watchers of the listed jobs: one per enabled job, while it has an entry in
// _ctsList. Each hands its job to the execution pipeline as a scheduled run whose cancellation is
// linked to the watcher's, so that stopping the watcher (the job saved, switched off or deleted)
// also cancels the run it started. Lives on the UI thread; every watcher ends with it.
class SchedulerControl {
public:
    // Runs `job` through the execution pipeline and completes when the run is over.
    using ExecuteJob = std::function<QCoro::Task<>(
        std::shared_ptr<JobConfig> job, CancellationToken schedulerCt, QString triggerType)>;

    // Watches the jobs of `jobs`, which outlives it; the watchers log through `addLog`.
    SchedulerControl(const JobListModel& jobs, ExecuteJob executeJob, Clock clock,
                     JobScheduler::AddLog addLog);
    SchedulerControl(const SchedulerControl&) = delete;
    SchedulerControl& operator=(const SchedulerControl&) = delete;

    // Restarts the watcher of every listed job, in list order.
    void StartAllSchedulers();
    // Stops the job's watcher, if any, and starts a new one when the job is enabled; the new
    // watcher has published its first NextRunTime when control is back in the event loop.
    void RestartScheduler(JobConfig* job);
    // Stops the watcher of the job with `jobId`, if any, which also cancels a scheduled run of
    // the job that is queued or running. NextRunTime keeps its value.
    void StopScheduler(const QString& jobId);
    // Stops every watcher, so that none hands over a run while the app winds down.
    void StopAllSchedulers();
    // Queues one run, triggered as a missed run, of each watched job whose schedule came due
    // while the app was not running (MissedRunCheck).
    void QueueMissedRuns();

private:
    const JobListModel& _jobs;
    ExecuteJob _executeJob;
    Clock _clock;
    JobScheduler _scheduler;
    // Job Id to the source that stops its watcher; each is linked to the task scope's token, so
    // that every watcher ends with this object.
    QHash<QString, CancellationSource> _ctsList;
    // Last, so that it closes first.
    TaskScope _tasks;
};
