#pragma once

#include "common/Result.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/model/AppSettings.h"
#include "core/model/ExecutionOutcome.h"
#include "core/model/JobConfig.h"
#include "core/model/ObservableObject.h"
#include "core/store/DataPaths.h"
#include "ui/viewmodel/SaveFilePrompt.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

class AsyncCommand;
class AutoStartSwitch;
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
class SchedulerControl;
class SleepPreventer;

// The controller the main window binds to. It holds the job list, the settings and the editing
// workflow, and forwards the stored files, the log, the runs, the schedule watchers and the
// auto-start switch to the collaborators it owns. Everything here is used on the UI thread
// unless a member says otherwise.
class MainWindowViewModel : public ObservableObject<MainWindowViewModel> {
    Q_OBJECT

public:
    // The properties whose changes are announced.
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

Q_SIGNALS:
    void PropertyChanging(MainWindowViewModel::Property property);
    void PropertyChanged(MainWindowViewModel::Property property);

public:
    // The programs it starts: by name, found through the program search (the app puts its own
    // folder first on that search at start), or at a path.
    struct Programs {
        QString Robocopy;
        QString Schtasks;

        // robocopy and schtasks, by name.
        static Programs ByName();
    };

    // Keeps its files in the application's data folder and times with the system clock.
    explicit MainWindowViewModel(QObject* parent = nullptr);
    // Starts loading the stored data as soon as control is back in the event loop; DataLoaded
    // tells when the jobs and settings are in, InitializationFinished when the log is, too. `clock`
    // is the process's clock (a test's FakeClock), used until the view model is destroyed; the
    // runs and the logon task go through `programs`.
    MainWindowViewModel(DataPaths paths, Clock clock, Programs programs = Programs::ByName(),
                        QObject* parent = nullptr);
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

    Command* AddJobCommand() const { return _addJobCommand; }
    Command* DuplicateJobCommand() const { return _duplicateJobCommand; }
    Command* DeleteJobCommand() const { return _deleteJobCommand; }
    Command* SaveJobCommand() const { return _saveJobCommand; }
    Command* CancelEditJobCommand() const { return _cancelEditJobCommand; }
    AsyncCommand* CopyCommandToClipboardCommand() const { return _copyCommandToClipboardCommand; }
    Command* SaveSettingsCommand() const { return _saveSettingsCommand; }
    AsyncCommand* ExportLogsToCsvCommand() const { return _exportLogsToCsvCommand; }
    Command* OpenNtfyTopicWebCommand() const { return _openNtfyTopicWebCommand; }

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
    Command* RunJobNowCommand() const { return _runJobNowCommand; }
    Command* CancelJobCommand() const { return _cancelJobCommand; }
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
    AsyncCommand* TestNotificationCommand() const { return _testNotificationCommand; }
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

    // Auto-start at logon (AutoStartSwitch).
    bool IsAutoStartEnabled() const;
    void SetIsAutoStartEnabled(bool value);
    static QCoro::Task<bool> CheckAutoStartAsync(QString schtasks, Clock clock);

    // Schedule watchers (SchedulerControl).
    void StartAllSchedulers();
    void RestartScheduler(JobConfig* job);
    void StopScheduler(const QString& jobId);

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
    void EditingJob_PropertyChanged(JobConfig::Property property);
    void UpdateEditingCronError();
    // A listed job's schedule switch: restarts its watcher, saves and says so.
    void JobItem_PropertyChanged(JobConfig* job, JobConfig::Property property);
    void OnJobsInserted(int first, int last);
    void OnJobsAboutToBeRemoved(int first, int last);
    void SetSettings(std::unique_ptr<AppSettings> settings);
    // Stamps the job's ScheduleSavedAt: its schedule is in force from now on.
    void MarkScheduleSaved(JobConfig* job);
    // Lets the health monitor announce problems once control is back in the event loop.
    void AnnounceProblemsSoon();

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
    std::shared_ptr<SleepPreventer> _sleepPreventer;
    bool _isSleepPreventedBySettings = false;

    Clock _clock;
    std::unique_ptr<AutoStartSwitch> _autoStart;

    std::unique_ptr<RunHistory> _runHistory;
    JobHealthMonitor* _health = nullptr;
    DesktopNotices* _notices = nullptr;
    // Declared after what it uses, so that it goes first.
    std::unique_ptr<ExecutionPipeline> _pipeline;
    // After the pipeline, so that the watchers stop before it goes.
    std::unique_ptr<SchedulerControl> _schedulers;

    Command* _addJobCommand;
    Command* _duplicateJobCommand;
    Command* _deleteJobCommand;
    Command* _saveJobCommand;
    Command* _cancelEditJobCommand;
    AsyncCommand* _copyCommandToClipboardCommand;
    Command* _saveSettingsCommand;
    AsyncCommand* _exportLogsToCsvCommand;
    Command* _openNtfyTopicWebCommand;
    Command* _runJobNowCommand;
    Command* _cancelJobCommand;
    AsyncCommand* _testNotificationCommand;

    QString _editingCronError;
    // Last, so that it closes first.
    TaskScope _tasks;
};
