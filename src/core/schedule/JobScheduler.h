#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/model/ErrorLogItem.h"

#include <QCoroTask>
#include <QTimeZone>
#include <functional>
#include <memory>

class Dispatcher;
class JobConfig;

// Starts the per-job watchers: each waits for its job's next cron occurrence and hands the job
// to the execution pipeline. Holds no watcher state; each watcher keeps its own in its loop.
class JobScheduler {
public:
    // Runs the job once and completes when the run is over (queue wait included). The caller
    // links the run's cancellation to the watcher's token.
    using ExecuteJob = std::function<QCoro::Task<>(JobConfig&)>;
    // Adds an entry to the log; called on the watcher's thread.
    using AddLog = std::function<void(ErrorLogItem)>;

    // `ui` receives the NextRunTime updates; the evaluator reads cron times in `timeZone`.
    JobScheduler(Clock clock, Dispatcher& ui, AddLog addLog,
                 QTimeZone timeZone = QTimeZone::systemTimeZone());

    // Watches `job` until `cancellationToken` is cancelled, the job is found disabled or the
    // job object is destroyed: publishes the next occurrence as the job's NextRunTime, sleeps
    // towards it in slices of at most a minute (a sleep is a timer, no thread), runs the job
    // through `executeJob` and waits for that run before it looks for the next occurrence. A
    // text that does not parse, or names no date that occurs, clears NextRunTime, marks the job
    // IsScheduleUnusable until an occurrence is found, is logged once as a warning and is tried
    // again every minute. An unexpected failure is logged as an
    // error and the watcher goes on after a minute.
    //
    // Runs on the calling thread, which needs a Qt event loop; until its first sleep it runs
    // inside this call, so the first NextRunTime is already posted when the call returns.
    QCoro::Task<> StartJobWatcherAsync(JobConfig* job, ExecuteJob executeJob,
                                       CancellationToken cancellationToken);

private:
    struct Context;
    std::shared_ptr<const Context> _context;
};
