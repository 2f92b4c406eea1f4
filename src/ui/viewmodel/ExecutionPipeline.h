#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/ExecutionOutcome.h"
#include "core/model/ObservableObject.h"
#include "core/model/RunResult.h"
#include "core/schedule/JobHealth.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class AppSettings;
class JobConfig;
class LogBook;
class NotificationService;
class RobocopyRunner;
class RunHistory;

// Runs jobs one at a time: admits each job once, queues it for the single execution slot, runs
// robocopy, and keeps the job's status, the window's status line and progress bar, the log and
// the notification channels informed. Lives on the UI thread; every run's coroutine continues
// there. The table of executions and the slot are shared with the runs, so a run that is still
// suspended when the pipeline goes ends without touching it.
class ExecutionPipeline : public ObservableObject {
    Q_OBJECT

public:
    enum class Property {
        CurrentProgress,
        IsProgressIndeterminate,
    };
    Q_ENUM(Property)

    // What the pipeline asks of its owner. Each is called on the UI thread while the pipeline
    // lives.
    struct Host {
        std::function<void(const QString&)> SetStatusMessage;
        std::function<void()> SaveData;
        std::function<const AppSettings&()> Settings;
    };

    // How long the completion notification of a run may take once the app is exiting.
    static constexpr std::chrono::seconds ExitNotificationTimeout{5};

    // Keeps its runs awake through SleepPreventer::Shared().
    ExecutionPipeline(Host host, LogBook& logBook, const NotificationService& notificationService,
                      Clock clock, QObject* parent = nullptr);
    // Cancels every queued and running execution; they end without reporting.
    ~ExecutionPipeline() override;

    // Runs `job` once through the queue. Refuses it, saying so in the status line, when it is
    // already queued or running. `schedulerCt` cancels the run like the Cancel command does; an
    // empty `triggerType` means a manual run. Completes after the completion notification.
    // A failure while reporting a cancellation or a failure is passed on.
    QCoro::Task<> ExecuteJobAsync(std::shared_ptr<JobConfig> job, CancellationToken schedulerCt,
                                  QString triggerType = {});
    // ExecuteJobAsync for a caller that needs to know how the run ended. A refused job yields
    // NotAdmitted before the first suspension, so the task is ready at once.
    QCoro::Task<ExecutionOutcome> ExecuteJobForOutcomeAsync(std::shared_ptr<JobConfig> job,
                                                            CancellationToken schedulerCt,
                                                            QString triggerType);

    // Where each run's result is recorded and the progress of the next run of the job is
    // measured against; none records nothing and keeps the bar indeterminate. Outlives the
    // pipeline's runs.
    void SetRunHistory(RunHistory* history) { _runHistory = history; }

    // True while the job with `jobId` is queued or running.
    bool IsInPipeline(const QString& jobId) const;
    // Since when the job with `jobId` is queued, or that it runs; empty outside the pipeline.
    JobHealth::PipelineState StateOf(const QString& jobId) const;
    // Requests cancellation of the job's execution; false when it has none.
    bool CancelExecution(const QString& jobId);

    double CurrentProgress() const { return _currentProgress; }
    bool IsProgressIndeterminate() const { return _isProgressIndeterminate; }

    // For the end of the app: cancels every execution as Cancel does and completes when all of
    // them have logged, saved and notified (each notification bounded by
    // ExitNotificationTimeout) and no robocopy they started is left.
    QCoro::Task<> ShutdownAsync();

    // Clears the Hidden and System attributes of the folder at `path`; never fails.
    static void RemoveHiddenSystemAttributes(const QString& path);

Q_SIGNALS:
    // A job entered or left the pipeline.
    void ExecutionStateChanged();
    // A run that had started has ended with the job's final `status`; `resultSummary` is its
    // result's summary, empty when it has none, and `hasFailed` tells an error, a system error
    // or a run that did not start from a success or a cancellation. Not for a job cancelled
    // while queued, nor once the pipeline is shutting down. Emitted before the
    // ExecutionStateChanged of the job's exit, so that whoever hears both hears of the run first.
    void RunEnded(const QString& jobId, const QString& jobName, const QString& status,
                  const QString& resultSummary, bool hasFailed);
    // The last run that was going has sent its notification.
    void RunsEnded();

private:
    struct Shared;
    struct Execution;

    // Registers the execution of `job`; null, said on the status line, when the job is already
    // queued or running.
    std::shared_ptr<Execution> Admit(std::shared_ptr<JobConfig> job, CancellationToken schedulerCt,
                                     QString triggerType);
    static QCoro::Task<> RunAsync(std::shared_ptr<Shared> shared,
                                  std::shared_ptr<Execution> execution);
    static void OnProgress(const std::shared_ptr<Shared>& shared,
                           const std::shared_ptr<Execution>& execution, qint64 processedFiles,
                           QString currentFile);
    static void OnErrorFound(const std::shared_ptr<Execution>& execution, ErrorLogItem item);
    static void PostBatch(const std::shared_ptr<Shared>& shared, QList<ErrorLogItem> entries);

    void SetCurrentProgress(double value);
    void SetIsProgressIndeterminate(bool value);
    // The mirror guard kept the run from emptying the destination: nothing ran, the run ends
    // as an error (and is notified like one); LastRun stays as it was.
    void ReportSourceEmpty(const Execution& execution, qint64 entriesAtRisk);
    void Log(const Execution& execution, const QString& message, const QString& logType);
    // Keeps the run's result in the run history and notes whether the run failed.
    void Record(Execution& execution, RunResult result, int exitCode);
    QCoro::Task<> WaitForRunsEndedAsync();
    QCoro::Task<> NotifyAsync(std::shared_ptr<Shared> shared, std::shared_ptr<Execution> execution);

    Host _host;
    LogBook& _logBook;
    const NotificationService& _notificationService;
    Clock _clock;
    const std::unique_ptr<RobocopyRunner> _runner;
    RunHistory* _runHistory = nullptr;
    double _currentProgress = 0;
    bool _isProgressIndeterminate = false;
    const std::shared_ptr<Shared> _shared;
    // Last, so that it closes first.
    TaskScope _tasks;
};
