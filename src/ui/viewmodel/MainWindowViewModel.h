#pragma once

#include "common/Result.h"
#include "core/async/AsyncSemaphore.h"
#include "core/async/CancellationSource.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/model/AppSettings.h"
#include "core/model/ExecutionOutcome.h"
#include "core/model/JobConfig.h"
#include "core/model/ObservableObject.h"
#include "core/schedule/JobScheduler.h"
#include "core/store/DataPaths.h"
#include "ui/viewmodel/SaveFilePrompt.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

class AsyncCommand;
class Command;
class DesktopNotices;
class ExecutionPipeline;
class JobHealthMonitor;
class JobListModel;
class JobStore;
class LogBook;
class NotificationService;
class NtfyQrCodes;
class QAbstractItemModel;
class RunHistory;

// The controller the main window binds to. It holds the job list, the settings and the editing
// workflow, and forwards the stored files and the log to the collaborators it owns. Everything
// here is used on the UI thread unless a member says otherwise.
class MainWindowViewModel : public ObservableObject {
    Q_OBJECT

public:
    // The properties whose changes are announced, by these names.
    enum class Property {
        SelectedJob,
        EditingJob,
        IsJobValid,
        Settings,
        RawSlackWebhookUrl,
        RawNtfyTopic,
        NtfyDeepLinkQrCodeImage,
        NtfyWebLinkQrCodeImage,
        StatusMessage,
        IsSelectedJobRunning,
        CurrentProgress,
        IsProgressIndeterminate,
        IsAutoStartEnabled,
        EditingCronError,
    };
    Q_ENUM(Property)

    // Keeps its files in the application's data folder and times with the system clock.
    explicit MainWindowViewModel(QObject* parent = nullptr);
    // Starts loading the stored data as soon as control is back in the event loop; DataLoaded
    // tells when the jobs and settings are in, InitializationFinished when the log is, too. `clock`
    // is the process's clock (a test's FakeClock), used until the view model is destroyed.
    MainWindowViewModel(DataPaths paths, Clock clock, QObject* parent = nullptr);
    ~MainWindowViewModel() override;

    // "Quillmere " followed by AppVersionText(); computed on every read, never notified.
    QString WindowTitle() const;
    // "v" and the four parts of the program's version, e.g. "v1.0.0.0"; "v1.0.0.0" when the
    // program carries no version.
    QString AppVersionText() const;

    JobListModel* Jobs() const { return _jobs; }
    // The log, newest first.
    QAbstractItemModel* ErrorLogs() const;

    JobConfig* SelectedJob() const { return _selectedJob; }
    // Also replaces the working copy with a clone of `job` (none for none), even when `job`
    // holds the same values as before.
    void SetSelectedJob(JobConfig* job);
    // The editor's working copy of the selected job; the listed job changes only on SaveJob.
    JobConfig* EditingJob() const { return _editingJob.get(); }
    bool IsJobValid() const;
    // Why the working copy's cron text will never run (it does not parse, or names no date that
    // occurs), for the editor to show beside the cron field; empty while the text is usable and
    // when there is no working copy.
    const QString& EditingCronError() const { return _editingCronError; }

    AppSettings* Settings() const { return _settings.get(); }
    const QString& RawSlackWebhookUrl() const { return _rawSlackWebhookUrl; }
    void SetRawSlackWebhookUrl(const QString& value);
    const QString& RawNtfyTopic() const { return _rawNtfyTopic; }
    // A new topic also starts redrawing the two QR codes below.
    void SetRawNtfyTopic(const QString& value);
    // The QR codes of the topic's app link and web page; null while there are none.
    const QImage& NtfyDeepLinkQrCodeImage() const;
    const QImage& NtfyWebLinkQrCodeImage() const;
    const QString& StatusMessage() const { return _statusMessage; }
    void SetStatusMessage(const QString& value);

    Command* AddJobCommand();
    Command* DuplicateJobCommand();
    Command* DeleteJobCommand();
    Command* SaveJobCommand();
    Command* CancelEditJobCommand();
    AsyncCommand* CopyCommandToClipboardCommand();
    Command* SaveSettingsCommand();
    AsyncCommand* ExportLogsToCsvCommand();
    Command* OpenNtfyTopicWebCommand();

    // Loads jobs and settings and starts their watchers; the log loads meanwhile, so that a
    // large one keeps neither the jobs nor their schedules waiting (nothing more loads when the
    // data folder cannot be created). Ends with the auto-start check, which shows the logon
    // task's state, and the end of the log's loading.
    QCoro::Task<> InitializeDataAsync();
    // Applies the stored jobs and settings; a Failure when the data folder cannot be created.
    QCoro::Task<Result<>> LoadDataAsync();
    // Requests a debounced write of jobs.json and settings.json; returns at once.
    void SaveData();
    // Encrypts the two secrets into Settings, applies the log cap and saves everything.
    void SaveSettings();

    QCoro::Task<> LoadLogsAsync();
    // The last run of each job (runs.json). Loaded in the background after the jobs; the app
    // goes on without it when it cannot be read.
    RunHistory* Runs() const { return _runHistory.get(); }
    QCoro::Task<> LoadRunHistoryAsync();
    // Which jobs need attention, judged again whenever a run ends, the history loads or a job's
    // schedule changes. It announces new problems once the history has loaded.
    JobHealthMonitor* Health() const { return _health; }
    // The desktop notifications that the settings ask for, of new problems and ended runs; the
    // app shows them through the tray.
    DesktopNotices* Notices() const { return _notices; }
    // Callable from any thread; the entry is made on the UI thread.
    void AddLog(const QString& jobName, const QString& filePath, const QString& message,
                const QString& logType);
    void SaveLogs();
    // Asks for a file through the save-file prompt, then writes the log there as CSV.
    QCoro::Task<> ExportLogsToCsvAsync();
    // The window's save-file dialog; without one, exporting does nothing.
    void SetSaveFilePrompt(SaveFilePrompt prompt);

    // For the end of the app: stops the schedule watchers, cancels queued and running jobs as
    // Cancel does, lets them log, save and notify (bounded), then writes every pending save of
    // jobs, settings and the log.
    QCoro::Task<> FlushAsync();

    // Running jobs, one at a time (ExecutionPipeline).
    Command* RunJobNowCommand();
    Command* CancelJobCommand();
    // Runs `job` through the queue; see ExecutionPipeline::ExecuteJobAsync. A watcher passes its
    // token as `schedulerCt` and the TriggerScheduled text.
    QCoro::Task<> ExecuteJobAsync(std::shared_ptr<JobConfig> job, CancellationToken schedulerCt,
                                  QString triggerType = {});
    // Commits the working copy to the selected job, saves, and runs the job by hand; completes
    // with that run. Does nothing without a selected job and a working copy.
    QCoro::Task<> RunJobNow();
    // Runs the listed job with `jobId` through the queue as Run Now does, but as it is listed,
    // leaving the editor's working copy alone; its log entries name `triggerType`. Yields how the
    // run ended; NotAdmitted at once when no listed job has that Id or the job is already queued
    // or running.
    QCoro::Task<ExecutionOutcome> RunListedJobAsync(QString jobId, QString triggerType);
    bool CanRunJobNow() const;
    // Cancels the selected job's run, queued or running.
    void CancelJob();
    bool CanCancelJob() const { return IsSelectedJobRunning(); }
    // The selected job is queued or running.
    bool IsSelectedJobRunning() const;
    // Announces IsSelectedJobRunning and re-evaluates Run Now and Cancel, once control is back
    // in the event loop.
    void UpdateExecutionState();
    double CurrentProgress() const;
    bool IsProgressIndeterminate() const;

    // Notifications and sleep prevention.
    AsyncCommand* TestNotificationCommand();
    // Sends the test message with the channel switches and the two secrets as the settings tab
    // shows them, saved or not, and reports the outcome in StatusMessage: a failed or
    // unconfigured channel with its reason.
    QCoro::Task<> TestNotificationAsync();
    // Holds one sleep-prevention request while Settings()->PreventSleepAlways() is set and none
    // otherwise, however often it is called.
    void UpdateSleepPrevention();

    void AddJob();
    void DuplicateJob();
    void DeleteJob();
    void SaveJob();
    void CancelEditJob();
    QCoro::Task<> CopyCommandToClipboardAsync();
    // Opens the topic's web page with the desktop's handler; nothing for a blank topic, and a
    // failure to open is not reported.
    void OpenNtfyTopicWeb();

    // Auto-start at logon. Read from the logon task at every start, never stored.
    bool IsAutoStartEnabled() const { return _isAutoStartEnabled; }
    // A change registers or unregisters the logon task (OnIsAutoStartEnabledChanged).
    void SetIsAutoStartEnabled(bool value);
    // The start-up check: false without a task; a task that starts another copy of the program
    // is renewed for the running one and counts as true when it then starts this program (a
    // renewal that fails is removed, see RegisterAndVerifyAsync). `clock` times the bound of the
    // first query.
    static QCoro::Task<bool> CheckAutoStartAsync(Clock clock);

    // Schedule watchers: one per enabled listed job, while it has an entry in _ctsList.
    // Restarts the watcher of every listed job, in list order.
    void StartAllSchedulers();
    // Stops the job's watcher, if any, and starts a new one when the job is enabled; the new
    // watcher has published its first NextRunTime when control is back in the event loop.
    void RestartScheduler(JobConfig* job);
    // Stops the watcher of the job with `jobId`, if any, which also cancels a scheduled run of
    // the job that is queued or running. NextRunTime keeps its value.
    void StopScheduler(const QString& jobId);
    // With Settings()->UseMissedRunCatchUp(), queues one run, triggered as a missed run, of each
    // watched job whose schedule came due while the app was not running (MissedRunCheck).
    void QueueMissedRuns();

Q_SIGNALS:
    // The stored jobs and settings are in and the watchers started; the log may still be
    // loading. Also when the data could not be loaded.
    void DataLoaded();
    // The stored run history is in (or could not be read); runs recorded meanwhile stay.
    void RunHistoryLoaded();
    // InitializeDataAsync has ended, whether or not the data could be loaded.
    void InitializationFinished();

private:
    bool CanSaveJob() const { return IsJobValid(); }
    void SetEditingJob(std::unique_ptr<JobConfig> job);
    void EditingJob_PropertyChanged(const QString& name);
    void UpdateEditingCronError();
    // A listed job's schedule switch: restarts its watcher, saves and says so.
    void JobItem_PropertyChanged(JobConfig* job, const QString& name);
    void OnJobsInserted(int first, int last);
    void OnJobsAboutToBeRemoved(int first, int last);
    void SetSettings(std::unique_ptr<AppSettings> settings);
    // Stamps the job's ScheduleSavedAt: its schedule is in force from now on.
    void MarkScheduleSaved(JobConfig* job);
    // Lets the health monitor announce problems once control is back in the event loop.
    void AnnounceProblemsSoon();

    // The last step of the start-up: shows the task's state without registering anything.
    QCoro::Task<> InitializeAutoStartAsync();
    // Registers or unregisters after the user's change; skipped while _isInitializing is set.
    // Changes run one after the other in the order they were made. Every change is read back:
    // a schtasks that cannot be started, or a task that does not start this program after all,
    // is reported on the status line and the switch shows the task's state again.
    void OnIsAutoStartEnabledChanged(bool value);
    QCoro::Task<> ApplyAutoStartAsync(bool value);
    void ShowAutoStartState(bool value);
    // Registers the running program and reads the task back: true when it starts this program.
    // A task that starts anything else is removed again, so that an unticked switch never leaves
    // one behind. Fails as StartupRegistrar::RegisterAsync fails.
    static QCoro::Task<Result<bool>> RegisterAndVerifyAsync();

    JobListModel* _jobs;
    JobConfig* _selectedJob = nullptr;
    std::unique_ptr<JobConfig> _editingJob;
    std::unique_ptr<AppSettings> _settings;
    QString _rawSlackWebhookUrl;
    QString _rawNtfyTopic;
    QString _statusMessage;
    std::unique_ptr<JobStore> _jobStore;
    std::unique_ptr<LogBook> _logBook;
    NtfyQrCodes* _qrCodes;
    SaveFilePrompt _saveFilePrompt;

    // Notifications and sleep prevention.
    std::unique_ptr<NotificationService> _notificationService;
    AsyncCommand* _testNotificationCommand = nullptr;
    bool _isSleepPreventedBySettings = false;

    // Auto-start at logon.
    Clock _clock;
    bool _isAutoStartEnabled = false;
    // Set only while a value read from the task is shown, so that showing it changes nothing.
    bool _isInitializing = false;
    // Changes the user made, so that a start-up check that ends after one does not undo it.
    int _autoStartChangeCount = 0;
    // Changes and checks of the logon task, one at a time.
    AsyncSemaphore _autoStartLock{1};

    std::unique_ptr<RunHistory> _runHistory;
    JobHealthMonitor* _health = nullptr;
    DesktopNotices* _notices = nullptr;
    // Declared after what it uses, so that it goes first.
    std::unique_ptr<ExecutionPipeline> _pipeline;
    Command* _runJobNowCommand = nullptr;
    Command* _cancelJobCommand = nullptr;

    Command* _addJobCommand = nullptr;
    Command* _duplicateJobCommand = nullptr;
    Command* _deleteJobCommand = nullptr;
    Command* _saveJobCommand = nullptr;
    Command* _cancelEditJobCommand = nullptr;
    AsyncCommand* _copyCommandToClipboardCommand = nullptr;
    Command* _saveSettingsCommand = nullptr;
    AsyncCommand* _exportLogsToCsvCommand = nullptr;
    Command* _openNtfyTopicWebCommand = nullptr;

    QString _editingCronError;
    JobScheduler _scheduler;
    // Job Id to the source that stops its watcher; each is linked to the task scope's token, so
    // that every watcher ends with the view model.
    QHash<QString, CancellationSource> _ctsList;
    // Last, so that it closes first.
    TaskScope _tasks;
};
