/*
 * Takes jobs through admission, a queue with one slot, the robocopy run, its report and a
 * notification. Admit registers a job or refuses it; RunAsync then drives the stages as a
 * coroutine, and Report turns how the run ended into status, log, history and outcome. Runner
 * callbacks hand progress and errors to the UI thread through posted updates. State that must
 * outlive the pipeline sits in Shared, whose owner pointer becomes null when the pipeline goes.
 * Leave removes a run from the tables and gives back its sleep request, once per run.
 */
#include "core/run/ExecutionPipeline.h"

#include "core/async/AsyncSemaphore.h"
#include "core/async/BlockingWork.h"
#include "core/async/CancellationSource.h"
#include "core/async/Clock.h"
#include "core/async/Dispatcher.h"
#include "core/async/OperationCanceledError.h"
#include "core/async/TaskScope.h"
#include "core/copy/MirrorGuard.h"
#include "core/copy/RobocopyProcess.h"
#include "core/copy/RobocopyRunner.h"
#include "core/copy/RunProgressEstimate.h"
#include "core/copy/RunResultCounter.h"
#include "core/copy/RunResultFormat.h"
#include "core/log/LogBook.h"
#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"
#include "core/model/ProgressReport.h"
#include "core/notify/NotificationService.h"
#include "core/power/SleepPreventer.h"
#include "core/store/RunHistory.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "platform/FolderAttributes.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QScopeGuard>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

// What the runs share with the pipeline and keep while they are suspended: the table of
// executions (_executionCtsDict), the slot (_jobQueue) and the way back to the pipeline.
struct ExecutionPipeline::Shared {
    // One permit: the jobs run one after another, and the others wait in LockAsync.
    AsyncSemaphore jobQueue{1};
    // Guards executions only; the other members have their own thread rule or their own locking.
    mutable std::mutex mutex;
    // One entry per queued or running execution, by job Id.
    std::map<QString, CancellationSource> executions;
    // The same executions as the runs see them. UI thread only.
    std::map<QString, std::shared_ptr<const Execution>> states;
    // Cancels every execution when the app exits or the pipeline goes.
    CancellationSource exitSource;
    // Abandons the completion notifications still in flight, ExitNotificationTimeout after the
    // exit began.
    CancellationSource notificationSource;
    // Keeps the machine awake while a job is queued or running; the runs give their requests
    // back even after the pipeline has gone.
    std::shared_ptr<SleepPreventer> sleepPreventer;
    // The pipeline while it lives. Read and cleared on the UI thread only.
    ExecutionPipeline* owner = nullptr;
    // Runs that have not yet sent their notification.
    int activeRuns = 0;
};

// The state of one call of ExecuteJobAsync, shared with its runner callbacks.
struct ExecutionPipeline::Execution {
    std::shared_ptr<JobConfig> job;
    // Copied at admission, so that Leave erases the same key that Admit inserted.
    QString jobId;
    QString triggerType;
    // Cancelled by the scheduler's token, by the exit or by CancelExecution.
    CancellationSource execCts;
    QDateTime queuedAt;
    // Set once the slot is held, before robocopy starts. It decides between a cancelled run and a
    // cancelled wait.
    bool hasStartedRunning = false;
    // Ended in an error, a system error or without starting robocopy. UI thread.
    bool hasFailed = false;
    // Tells Leave whether there is a request to give back; a run that ended before asking has
    // none.
    bool sleepPreventedForThisJob = false;
    // It has left the table and given back its sleep request.
    bool hasLeft = false;
    // The run's final status has been set: progress reports still queued are stale. UI thread.
    bool hasEnded = false;
    // Guards errorBuffer, which OnErrorFound fills and both OnProgress and the end of the run
    // empty.
    std::mutex errorLock;
    QList<ErrorLogItem> errorBuffer;
    // The summary of the run's result, for the notification; empty when it was not counted.
    QString resultSummary;
    // Measured against the job's previous run, when there is one.
    RunProgressEstimate estimate;
    // Keeps its default value until Report fills it.
    ExecutionOutcome outcome;
    // How it ended calls for the completion notification.
    bool isNotified = false;
};

namespace {

// A task that is already finished, for a call that was refused.
QCoro::Task<> Completed() {
    co_return;
}

} // namespace

ExecutionPipeline::ExecutionPipeline(Host host, LogBook& logBook,
                                     const NotificationService& notificationService,
                                     std::unique_ptr<RobocopyRunner> runner,
                                     std::shared_ptr<SleepPreventer> sleepPreventer, Clock clock,
                                     QObject* parent)
    : ObservableObject(parent)
    , _host(std::move(host))
    , _logBook(logBook)
    , _notificationService(notificationService)
    , _clock(clock)
    , _runner(std::move(runner))
    , _shared(std::make_shared<Shared>()) {
    _shared->sleepPreventer = std::move(sleepPreventer);
    _shared->owner = this;
}

ExecutionPipeline::~ExecutionPipeline() {
    // Cleared before the cancellations, because these may resume runs at once, and such a run must
    // find no pipeline to signal.
    _shared->owner = nullptr;
    _shared->exitSource.Cancel();
    _shared->notificationSource.Cancel();
}

// Not a coroutine itself: admission happens during the call, and a job already in the pipeline
// gets a finished task. The caller sees no difference between a refusal and a completed run;
// ExecuteJobForOutcomeAsync is there for the outcome.
QCoro::Task<> ExecutionPipeline::ExecuteJobAsync(std::shared_ptr<JobConfig> job,
                                                 CancellationToken schedulerCt,
                                                 QString triggerType) {
    std::shared_ptr<Execution> execution =
        Admit(std::move(job), std::move(schedulerCt), std::move(triggerType));
    if (!execution) {
        return Completed();
    }
    return RunAsync(_shared, std::move(execution));
}

QCoro::Task<ExecutionOutcome>
ExecutionPipeline::ExecuteJobForOutcomeAsync(std::shared_ptr<JobConfig> job,
                                             CancellationToken schedulerCt, QString triggerType) {
    // This reference keeps the execution alive after the run has left the table, so its outcome
    // can still be read below.
    const std::shared_ptr<Execution> execution =
        Admit(std::move(job), std::move(schedulerCt), std::move(triggerType));
    if (!execution) {
        co_return ExecutionOutcome{};
    }
    co_await _tasks.Guard(RunAsync(_shared, execution));
    co_return execution->outcome;
}

// Builds the execution and registers it in both tables, or returns null when the job is already
// queued or running. A refusal only sets the status message: the job's own status and the log stay
// as the earlier execution left them.
std::shared_ptr<ExecutionPipeline::Execution>
ExecutionPipeline::Admit(std::shared_ptr<JobConfig> job, CancellationToken schedulerCt,
                         QString triggerType) {
    auto execution = std::make_shared<Execution>();
    execution->job = std::move(job);
    execution->jobId = execution->job->Id();
    execution->triggerType = triggerType.isEmpty() ? AppStrings::TriggerManual() : triggerType;
    // Linked to the exit as well, so a job admitted after the exit began is cancelled from the
    // start.
    execution->execCts = CancellationSource::CreateLinked(schedulerCt, _shared->exitSource.Token());
    execution->queuedAt = _clock.Now();
    bool isAdmitted = false;
    {
        std::lock_guard lock(_shared->mutex);
        // Test and registration in one step: a job can never be admitted twice.
        isAdmitted = _shared->executions.try_emplace(execution->jobId, execution->execCts).second;
    }
    if (!isAdmitted) {
        const RunReport refused =
            RunReport::Of(RunReport::Ending::AlreadyQueued, {.JobName = execution->job->Name()});
        _host.SetStatusMessage(refused.StatusMessage);
        return nullptr;
    }
    // Listeners may call StateOf from the signal, so the entry has to be there before it is
    // emitted.
    _shared->states.emplace(execution->jobId, execution);
    Q_EMIT ExecutionStateChanged();
    return execution;
}

// Drives one admitted execution to its end. Both pointers are taken by value, so the coroutine's
// frame keeps them alive while it is suspended, even when the pipeline is destroyed meanwhile.
QCoro::Task<> ExecutionPipeline::RunAsync(std::shared_ptr<Shared> shared,
                                          std::shared_ptr<Execution> execution) {
    ++shared->activeRuns;
    // Declared before leaveAtEnd and so destroyed after it: the run has left the tables by the
    // time RunsEnded can wake ShutdownAsync.
    const auto runEnded = qScopeGuard([&shared] {
        if (--shared->activeRuns == 0 && shared->owner) {
            Q_EMIT shared->owner->RunsEnded();
        }
    });
    const auto leaveAtEnd = qScopeGuard([&shared, &execution] { Leave(*shared, *execution); });

    // Read once and used after every wait below. This relies on Guard throwing ScopeClosedError
    // instead of resuming into a pipeline that has gone.
    ExecutionPipeline* self = shared->owner;
    // A cancellation or a failure, reported after the slot has been given back.
    std::optional<RunEnd> broken;
    try {
        // The slot lives as long as the try block. A normal end is reported while it is still
        // held; an exception gives it back before the handlers run.
        const AsyncSemaphore::Releaser slot =
            co_await self->_tasks.Guard(self->WaitForSlotAsync(execution));
        const RunEnd end = co_await self->_tasks.Guard(self->RunRobocopyAsync(execution));
        self->Report(*execution, end);
    } catch (const ScopeClosedError&) {
        // The pipeline's scope has closed, so the closing steps, which use self, are skipped. The
        // two guards still run, and they need only shared.
        throw;
    } catch (const OperationCanceledError&) {
        broken = RunEnd{execution->hasStartedRunning ? RunReport::Ending::Canceled
                                                     : RunReport::Ending::QueueCanceled};
    } catch (const std::exception& error) {
        // An exception thrown by Report itself also lands here and is reported as an unexpected
        // error.
        broken =
            RunEnd{RunReport::Ending::UnexpectedError, {.Reason = QString::fromUtf8(error.what())}};
    }
    // A failure to report a cancellation or a failure reaches the caller after the closing steps.
    std::exception_ptr reportFailure;
    // Caught rather than let through, so that a second failure cannot skip the leaving, the saving
    // and the notification.
    if (broken) {
        try {
            self->Report(*execution, *broken);
        } catch (...) {
            reportFailure = std::current_exception();
        }
    }

    // Closing steps.
    Leave(*shared, *execution);
    // Cancelled waits and runs ended by the exit raise no RunEnded. The job has already left the
    // table, so a handler may start it again without being refused.
    if (execution->hasStartedRunning && !shared->exitSource.IsCancellationRequested()) {
        const JobConfig& job = *execution->job;
        Q_EMIT self->RunEnded(execution->jobId, job.Name(), job.Status(), execution->resultSummary,
                              execution->hasFailed);
    }
    Q_EMIT self->ExecutionStateChanged();
    bool isEmpty = false;
    {
        // Looked up after the signals, since a handler may have queued another job.
        std::lock_guard lock(shared->mutex);
        isEmpty = shared->executions.empty();
    }
    // While another job is queued or running, its progress stays on the bar.
    if (isEmpty) {
        self->SetIsProgressIndeterminate(false);
        self->SetCurrentProgress(0);
    }
    // Saved before the notification, which may wait long for the network. The run still counts as
    // active until that is done, so ShutdownAsync waits for it too.
    self->_host.SaveData();
    self->_logBook.SaveLogs();
    co_await self->_tasks.Guard(self->NotifyAsync(shared, execution));
    if (reportFailure) {
        std::rethrow_exception(reportFailure);
    }
}

// Marks the job as queued, asks for the machine to stay awake and waits for the slot. The slot is
// returned to RunAsync, which decides how long it is held.
QCoro::Task<AsyncSemaphore::Releaser>
ExecutionPipeline::WaitForSlotAsync(std::shared_ptr<Execution> execution) {
    JobConfig& job = *execution->job;
    job.SetStatus(AppStrings::StatusJobQueued());
    _host.SetStatusMessage(
        CompositeFormat::Format(AppStrings::StatusJobAddedToQueue(), {job.Name()}));
    Log(*execution,
        CompositeFormat::Format(AppStrings::LogAddedToQueue(), {execution->triggerType}),
        ErrorLogItem::LogTypeInfo());
    // Asked for before the wait, so time spent in the queue is covered. The flag follows directly,
    // so Leave lowers the count exactly as often as this raises it.
    _shared->sleepPreventer->PreventSleep();
    execution->sleepPreventedForThisJob = true;
    AsyncSemaphore::Releaser slot =
        co_await _tasks.Guard(_shared->jobQueue.LockAsync(execution->execCts.Token()));
    // A cancelled wait throws above and never gets here, so RunAsync reports it as cancelled in
    // the queue.
    execution->hasStartedRunning = true;
    co_return slot;
}

// Checks the source, runs robocopy and sums up how it ended. It returns a RunEnd and leaves the
// reporting to RunAsync, which holds the slot meanwhile.
QCoro::Task<ExecutionPipeline::RunEnd>
ExecutionPipeline::RunRobocopyAsync(std::shared_ptr<Execution> execution) {
    JobConfig& job = *execution->job;
    job.SetStatus(AppStrings::StatusJobRunning());
    _host.SetStatusMessage(CompositeFormat::Format(AppStrings::StatusJobStarted(), {job.Name()}));
    // Read before this run is recorded, so the estimate rests on the previous one. Without a
    // history or an earlier record it keeps its default.
    if (_runHistory) {
        if (const std::optional<RunRecord> previous = _runHistory->LastRun(execution->jobId)) {
            execution->estimate = RunProgressEstimate(previous->Result);
        }
    }
    SetCurrentProgress(0);
    SetIsProgressIndeterminate(!execution->estimate.IsDeterminate());

    const qint64 entriesAtRisk =
        co_await _tasks.Guard(MirrorGuard::CheckAsync(job, execution->execCts.Token()));
    // Ends before the runner is called: no start entry is logged and the job's last run stays as
    // it was.
    if (entriesAtRisk > 0) {
        co_return RunEnd{RunReport::Ending::SourceEmpty, {.EntriesAtRisk = entriesAtRisk}};
    }
    Log(*execution,
        CompositeFormat::Format(AppStrings::LogBackupStarted(), {execution->triggerType}),
        ErrorLogItem::LogTypeInfo());

    // The callbacks capture shared and the execution but not this, so a late call cannot reach a
    // destroyed pipeline.
    const auto onProgress = [shared = _shared, execution](const ProgressReport& report) {
        OnProgress(shared, execution, report.ProcessedFiles, report.CurrentFile);
    };
    const auto onErrorFound = [execution](const ErrorLogItem& item) {
        OnErrorFound(execution, item);
    };
    // Shared between the line callback, which feeds it, and the end of this method, which takes
    // the totals from it.
    auto counter = std::make_shared<RunResultCounter>(job.ExtraOptions(), _clock);
    const auto onLine = [counter](QAnyStringView line) { counter->HandleLine(line); };
    const RobocopyRunner::RunOutcome outcome = co_await _tasks.Guard(
        _runner->RunJobAsync(job, onProgress, onErrorFound, execution->execCts.Token(), onLine));
    // Set before Report changes the status: a progress update posted earlier may still be waiting
    // and would overwrite it.
    execution->hasEnded = true;

    // Errors found after the last progress report are still in the buffer, as only a report
    // flushes it.
    QList<ErrorLogItem> logsToAdd;
    {
        std::lock_guard lock(execution->errorLock);
        logsToAdd = std::move(execution->errorBuffer);
    }
    if (!logsToAdd.isEmpty()) {
        PostBatch(_shared, std::move(logsToAdd));
    }
    RemoveHiddenSystemAttributes(job.DestinationPath());
    job.SetLastRun(_clock.Now());

    // Read after the run, so a cancellation wins over an exit code: code 1 with a cancelled token
    // is reported as Canceled, without one by OfExitCode(1).
    const bool isCanceled = execution->execCts.IsCancellationRequested();
    if (!outcome && !isCanceled) {
        // Nobody cancelled: robocopy could not run, or ended without an exit code of its own,
        // which is an error with a reason.
        const RobocopyRunner::RunFailure failure = outcome.Error();
        co_return RunEnd{failure.HasStarted ? RunReport::Ending::EndedUnexpectedly
                                            : RunReport::Ending::StartFailed,
                         {.Reason = failure.Reason}};
    }
    // Only a cancelled run can still lack an outcome here, and -1 stands for that; the same value
    // from the runner is treated alike.
    const int exitCode = outcome ? outcome.Value() : -1;
    if (exitCode == -1 || isCanceled) {
        co_return RunEnd{RunReport::Ending::Canceled};
    }
    // The only end that carries counted results, so it is the only one for which Report logs a
    // summary.
    co_return RunEnd{RunReport::OfExitCode(exitCode), {.ExitCode = exitCode}, counter->Finish()};
}

// Applies one ending to everything that shows or keeps it. RunReport decides the texts and flags,
// and the flags stored in the execution steer RunEnded and NotifyAsync later.
void ExecutionPipeline::Report(Execution& execution, const RunEnd& end) {
    JobConfig& job = *execution.job;
    // The endings bring only their own facts; the name and the trigger are filled in here for all
    // of them.
    RunReport::Facts facts = end.Facts;
    facts.JobName = job.Name();
    facts.TriggerType = execution.triggerType;
    const RunReport report = RunReport::Of(end.Ending, facts);
    execution.outcome = report.Outcome;
    execution.isNotified = report.IsNotified;
    execution.hasFailed = report.IsFailed;
    job.SetStatus(report.Status);
    _host.SetStatusMessage(report.StatusMessage);
    Log(execution, report.LogMessage, report.LogType);
    if (end.Result) {
        execution.resultSummary = RunResultFormat::Summary(*end.Result);
        Log(execution, execution.resultSummary, ErrorLogItem::LogTypeInfo());
    }
    // A recorded ending without counted results is stored with an empty RunResult.
    if (report.IsRecorded && _runHistory) {
        _runHistory->Record(RunRecord{.JobId = execution.jobId,
                                      .Result = end.Result.value_or(RunResult{}),
                                      .ExitCode = report.Outcome.ExitCode,
                                      .EndTime = _clock.Now()});
    }
}

void ExecutionPipeline::Leave(Shared& shared, Execution& execution) {
    // Called in the closing steps and again by the guard. A second pass would lower the sleep
    // count twice and could erase the entry of a new execution of the same job, admitted while the
    // first was sending its notification.
    if (std::exchange(execution.hasLeft, true)) {
        return;
    }
    if (execution.sleepPreventedForThisJob) {
        shared.sleepPreventer->RestoreSleep();
    }
    // Outside the lock because this table belongs to the UI thread; the lock below covers
    // executions alone.
    shared.states.erase(execution.jobId);
    std::lock_guard lock(shared.mutex);
    shared.executions.erase(execution.jobId);
}

QCoro::Task<> ExecutionPipeline::NotifyAsync(std::shared_ptr<Shared> shared,
                                             std::shared_ptr<Execution> execution) {
    const AppSettings& settings = _host.Settings();
    const JobConfig& job = *execution->job;
    // Needs at least one enabled service and an ending that calls for a message.
    if ((!settings.UseNtfy() && !settings.UseSlack()) || !execution->isNotified) {
        co_return;
    }
    // A job Photos with the status Done would give "[Done] Photos".
    const QString title = u'[' + job.Status() + u"] "_s + job.Name();
    QStringList lines{
        CompositeFormat::Format(AppStrings::NotificationType(), {execution->triggerType}),
        CompositeFormat::Format(AppStrings::NotificationSource(), {job.SourcePath()}),
        CompositeFormat::Format(AppStrings::NotificationDestination(), {job.DestinationPath()}),
        CompositeFormat::Format(AppStrings::NotificationOptions(), {job.ExtraOptions()}),
        CompositeFormat::Format(AppStrings::NotificationCompletedAt(),
                                {_clock.Now().toString(u"yyyy-MM-dd HH:mm:ss"_s)}),
    };
    if (!execution->resultSummary.isEmpty()) {
        lines.append(execution->resultSummary);
    }
    // Uses the notifications' own token, not the run's, so a cancelled run can still send its
    // message and the exit leaves it time.
    co_await _notificationService.SendNotificationAsync(settings, title, lines.join(u'\n'),
                                                        shared->notificationSource.Token());
}

// Called by the runner with each report. It takes the buffered errors under their lock and posts
// everything else, because the bar, the status and the log belong to the UI thread.
void ExecutionPipeline::OnProgress(const std::shared_ptr<Shared>& shared,
                                   const std::shared_ptr<Execution>& execution,
                                   qint64 processedFiles, QString currentFile) {
    QList<ErrorLogItem> logsToFlush;
    {
        std::lock_guard lock(execution->errorLock);
        // Exchanging empties the buffer in the same step, so no entry goes into two batches.
        logsToFlush = std::exchange(execution->errorBuffer, {});
    }
    const auto update = [shared, execution, processedFiles, currentFile = std::move(currentFile),
                         logsToFlush = std::move(logsToFlush)]() mutable {
        ExecutionPipeline* self = shared->owner;
        // Checked when the update runs, not when it is posted, since the pipeline may go or the
        // run be cancelled in between. The update then does nothing, its log entries included.
        if (!self || execution->execCts.IsCancellationRequested()) {
            return;
        }
        // A report that arrives after the run's final status leaves the status and the bar
        // alone; its error entries still belong in the log.
        if (!execution->hasEnded) {
            const RunProgressEstimate& estimate = execution->estimate;
            self->SetIsProgressIndeterminate(!estimate.IsDeterminate());
            self->SetCurrentProgress(estimate.Percent(processedFiles));
            self->_host.SetStatusMessage(
                estimate.IsDeterminate()
                    ? estimate.StatusText(execution->job->Name(), processedFiles)
                    : CompositeFormat::Format(
                          AppStrings::StatusJobProgress(),
                          {execution->job->Name(), QString::number(processedFiles), currentFile}));
        }
        if (!logsToFlush.isEmpty()) {
            self->_logBook.AppendBatch(std::move(logsToFlush));
        }
    };
    Dispatcher::Ui().Post(update, DispatcherPriority::Background);
}

void ExecutionPipeline::OnErrorFound(const std::shared_ptr<Execution>& execution,
                                     ErrorLogItem item) {
    // Once cancelled, a run collects no further errors.
    if (execution->execCts.IsCancellationRequested()) {
        return;
    }
    std::lock_guard lock(execution->errorLock);
    execution->errorBuffer.append(std::move(item));
}

// Posts the last entries of a run in the same way as OnProgress does, but without looking at the
// cancellation, so they reach the log as long as the pipeline lives.
void ExecutionPipeline::PostBatch(const std::shared_ptr<Shared>& shared,
                                  QList<ErrorLogItem> entries) {
    const auto append = [shared, entries = std::move(entries)]() mutable {
        if (ExecutionPipeline* self = shared->owner) {
            self->_logBook.AppendBatch(std::move(entries));
        }
    };
    Dispatcher::Ui().Post(append, DispatcherPriority::Background);
}

// True for a queued job as well as a running one, until Leave removes it.
bool ExecutionPipeline::IsInPipeline(const QString& jobId) const {
    std::lock_guard lock(_shared->mutex);
    return _shared->executions.contains(jobId);
}

// Reads states without a lock and so belongs on the UI thread. A job that is not in the pipeline
// gives a default state; otherwise it is either running or carries the time since which it has
// been queued.
JobHealth::PipelineState ExecutionPipeline::StateOf(const QString& jobId) const {
    const auto found = _shared->states.find(jobId);
    if (found == _shared->states.end()) {
        return {};
    }
    const Execution& execution = *found->second;
    JobHealth::PipelineState state;
    if (execution.hasStartedRunning) {
        state.IsRunning = true;
    } else {
        state.QueuedSince = execution.queuedAt;
    }
    return state;
}

// Only requests the end and returns false when the job is not in the pipeline. The entry stays
// until the run itself goes through Leave, so the job cannot be started again before that.
bool ExecutionPipeline::CancelExecution(const QString& jobId) {
    CancellationSource source;
    {
        std::lock_guard lock(_shared->mutex);
        const auto found = _shared->executions.find(jobId);
        if (found == _shared->executions.end()) {
            return false;
        }
        source = found->second;
    }
    // Outside the lock: the callbacks end robocopy's tree and resume a waiter.
    source.Cancel();
    return true;
}

// Cancels all executions and returns when the runs, their notifications and the runner have
// finished. The time limit covers the notifications.
QCoro::Task<> ExecutionPipeline::ShutdownAsync() {
    // Ends the timer early when the runs finish before the limit.
    CancellationSource allEnded;
    _tasks.Start(_clock.CancelAfterAsync(ExitNotificationTimeout, _shared->notificationSource,
                                         allEnded.Token()),
                 "Bounding the notifications at exit");
    _shared->exitSource.Cancel();
    // Tested before each wait, because RunsEnded comes only when the count drops to 0: with no run
    // active it would never arrive, and a new run may have begun after it.
    while (_shared->activeRuns > 0) {
        co_await _tasks.Guard(WaitForRunsEndedAsync());
    }
    allEnded.Cancel();
    // A cancelled robocopy may still be ending its tree; none outlives the app.
    co_await _tasks.Guard(_runner->WaitForRunsEndedAsync());
}

QCoro::Task<> ExecutionPipeline::WaitForRunsEndedAsync() {
    co_await qCoro(this, &ExecutionPipeline::RunsEnded);
}

// Called after each finished robocopy call, whatever its outcome. Any exception stops here, since
// it would otherwise turn the run into an unexpected error.
void ExecutionPipeline::RemoveHiddenSystemAttributes(const QString& path) {
    try {
        FolderAttributes::RemoveHiddenSystem(path);
    } catch (...) {
        // A folder that cannot be changed keeps its attributes; the run's outcome stands.
    }
}

void ExecutionPipeline::SetCurrentProgress(double value) {
    SetProperty(_currentProgress, value, Property::CurrentProgress);
}

void ExecutionPipeline::SetIsProgressIndeterminate(bool value) {
    SetProperty(_isProgressIndeterminate, value, Property::IsProgressIndeterminate);
}

// Reads the job's name at the time of the entry, so a job renamed during its run appears under its
// new name from then on.
void ExecutionPipeline::Log(const Execution& execution, const QString& message,
                            const QString& logType) {
    _logBook.AddLog(execution.job->Name(), u"-"_s, message, logType);
}
