/*
 * Connects the main window to the parts that do the work: it holds the job list, settings, stores,
 * log, pipeline and schedulers, wires their signals together and shows their state as its own
 * properties. The user edits a clone of the selected job; SaveJob and RunJobNow copy it back to
 * the listed one. Loading starts from the event loop after construction: jobs and settings first,
 * then the logs and the run history beside the starting schedulers. FlushAsync ends the work in
 * the order in which it flows, from the schedulers through the pipeline to the stores.
 */
#include "ui/viewmodel/MainWindowViewModel.h"

#include "core/async/Clock.h"
#include "core/copy/FolderPathRules.h"
#include "core/copy/RobocopyRunner.h"
#include "core/log/LogBook.h"
#include "core/model/JobListModel.h"
#include "core/notify/DesktopNotices.h"
#include "core/notify/NotificationService.h"
#include "core/notify/NtfyLinks.h"
#include "core/notify/NtfyQrCodes.h"
#include "core/notify/PortableEncryption.h"
#include "core/power/SleepPreventer.h"
#include "core/run/ExecutionPipeline.h"
#include "core/schedule/CronExpression.h"
#include "core/schedule/JobToolTip.h"
#include "core/schedule/SchedulerControl.h"
#include "core/startup/AutoStartSwitch.h"
#include "core/startup/StartupRegistrar.h"
#include "core/store/JobStore.h"
#include "core/store/RunHistory.h"
#include "core/text/AppStrings.h"
#include "core/text/BlankText.h"
#include "core/text/CompositeFormat.h"
#include "ui/viewmodel/AsyncCommand.h"
#include "ui/viewmodel/Command.h"
#include "ui/viewmodel/JobHealthMonitor.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QVersionNumber>
#include <exception>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

using Property = MainWindowViewModel::Property;

// The collaborators' properties, as this controller shows them.
Property Forwarded(NtfyQrCodes::Property property) {
    // Has no default case, so that a compiler can point out a new enumerator without a mapping. An
    // unmapped value would run into Q_UNREACHABLE, which is undefined behaviour in a release
    // build.
    switch (property) {
    case NtfyQrCodes::Property::NtfyDeepLinkQrCodeImage:
        return Property::NtfyDeepLinkQrCodeImage;
    case NtfyQrCodes::Property::NtfyWebLinkQrCodeImage:
        return Property::NtfyWebLinkQrCodeImage;
    }
    Q_UNREACHABLE();
    return {};
}

Property Forwarded(AutoStartSwitch::Property property) {
    switch (property) {
    case AutoStartSwitch::Property::IsAutoStartEnabled:
        return Property::IsAutoStartEnabled;
    }
    Q_UNREACHABLE();
    return {};
}

Property Forwarded(ExecutionPipeline::Property property) {
    switch (property) {
    case ExecutionPipeline::Property::CurrentProgress:
        return Property::CurrentProgress;
    case ExecutionPipeline::Property::IsProgressIndeterminate:
        return Property::IsProgressIndeterminate;
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

MainWindowViewModel::Programs MainWindowViewModel::Programs::ByName() {
    return {RobocopyProcess::ProgramName(), StartupRegistrar::ProgramName.toString()};
}

// Uses the application's data folder, the system clock and the programs by name; the constructor
// below takes all three from its caller.
MainWindowViewModel::MainWindowViewModel(QObject* parent)
    : MainWindowViewModel(DataPaths::ForApplication(), Clock::System(), Programs::ByName(),
                          parent) {}

MainWindowViewModel::MainWindowViewModel(DataPaths paths, Clock clock, Programs programs,
                                         QObject* parent)
    : ObservableObject(parent)
    , _jobs(new JobListModel(this))
    , _settings(std::make_unique<AppSettings>())
    , _statusMessage(AppStrings::StatusReady())
    , _qrCodes(new NtfyQrCodes(clock, this))
    , _notificationService(std::make_unique<NotificationService>(clock))
    , _sleepPreventer(SleepPreventer::Shared())
    , _clock(clock)
    , _autoStart(
          std::make_unique<AutoStartSwitch>([this](const QString& text) { SetStatusMessage(text); },
                                            clock, std::move(programs.Schtasks)))
    , _addJobCommand(new Command([this] { AddJob(); }, {}, this))
    , _duplicateJobCommand(new Command([this] { DuplicateJob(); }, {}, this))
    , _deleteJobCommand(new Command([this] { DeleteJob(); }, {}, this))
    , _saveJobCommand(new Command([this] { SaveJob(); }, [this] { return CanSaveJob(); }, this))
    , _cancelEditJobCommand(new Command([this] { CancelEditJob(); }, {}, this))
    , _copyCommandToClipboardCommand(
          new AsyncCommand([this] { return CopyCommandToClipboardAsync(); }, {}, this))
    , _saveSettingsCommand(new Command([this] { SaveSettings(); }, {}, this))
    , _exportLogsToCsvCommand(new AsyncCommand([this] { return ExportLogsToCsvAsync(); }, {}, this))
    , _openNtfyTopicWebCommand(new Command([this] { OpenNtfyTopicWeb(); }, {}, this))
    // A plain command: Run Now for another job must stay available while one runs.
    , _runJobNowCommand(new Command([this] { _tasks.Start(RunJobNow(), "Run Now"); },
                                    [this] { return CanRunJobNow(); }, this))
    , _cancelJobCommand(
          new Command([this] { CancelJob(); }, [this] { return CanCancelJob(); }, this))
    , _testNotificationCommand(
          new AsyncCommand([this] { return TestNotificationAsync(); }, {}, this)) {
    // Connected while the list is still empty, so that the jobs appended by loading get their
    // handler too. Removal is caught before it happens because the handler still has to read the
    // rows.
    connect(_jobs, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnJobsInserted(first, last); });
    connect(
        _jobs, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex&, int first, int last) { OnJobsAboutToBeRemoved(first, last); });
    // Changes of the collaborators' properties are raised again as this object's own, mapped by
    // the Forwarded overloads, so views need to watch only this object.
    ForwardProperties(_qrCodes, &Forwarded);
    ForwardProperties(_autoStart.get(), &Forwarded);
    // The file names of the logs and the runs are both taken before `paths` is moved into the job
    // store.
    const QString logsFile = paths.LogsFile();
    _runHistory = std::make_unique<RunHistory>(paths.RunsFile(), clock);
    _jobStore = std::make_unique<JobStore>(
        std::move(paths),
        [this] {
            // Holds clones, so that later edits of the listed jobs or the settings do not reach a
            // snapshot already taken.
            JobStore::Snapshot snapshot;
            snapshot.Jobs.reserve(static_cast<size_t>(_jobs->Count()));
            for (int row = 0; row < _jobs->Count(); ++row) {
                snapshot.Jobs.push_back(_jobs->At(row)->Clone());
            }
            snapshot.Settings = _settings->Clone();
            return snapshot;
        },
        clock);
    // The cap here, and the settings for the pipeline and the notices below, are fetched through
    // lambdas: SetSettings replaces the record, and a reference kept from now would dangle once
    // the old one is deleted.
    _logBook = std::make_unique<LogBook>(
        logsFile, [this] { return _settings->EffectiveMaxLogCount(); }, clock);
    ExecutionPipeline::Host host{
        [this](const QString& text) { SetStatusMessage(text); },
        [this] { SaveData(); },
        [this]() -> const AppSettings& { return *_settings; },
    };
    _pipeline = std::make_unique<ExecutionPipeline>(
        std::move(host), *_logBook, *_notificationService,
        std::make_unique<RobocopyRunner>(clock, QByteArray(), std::move(programs.Robocopy)),
        _sleepPreventer, clock);
    _pipeline->SetRunHistory(_runHistory.get());
    ForwardProperties(_pipeline.get(), &Forwarded);
    connect(_pipeline.get(), &ExecutionPipeline::ExecutionStateChanged, this,
            &MainWindowViewModel::UpdateExecutionState);
    _schedulers = std::make_unique<SchedulerControl>(
        *_jobs,
        [this](std::shared_ptr<JobConfig> job, CancellationToken schedulerCt, QString triggerType) {
            return ExecuteJobAsync(std::move(job), std::move(schedulerCt), std::move(triggerType));
        },
        clock,
        [this](const ErrorLogItem& item) {
            AddLog(item.JobName, item.FilePath.isEmpty() ? u"-"_s : item.FilePath, item.Message,
                   item.LogType);
        });
    _health = new JobHealthMonitor(
        *_jobs, *_runHistory, clock, QTimeZone::systemTimeZone(),
        [this](const QString& jobId) { return _pipeline->StateOf(jobId); }, this);
    connect(_pipeline.get(), &ExecutionPipeline::ExecutionStateChanged, _health,
            &JobHealthMonitor::Update);
    connect(this, &MainWindowViewModel::RunHistoryLoaded, _health, &JobHealthMonitor::Update);
    connect(_jobs, &QAbstractItemModel::rowsInserted, _health, &JobHealthMonitor::Update);
    // After the removal, unlike the disconnecting above, so that the removed job is no longer
    // judged.
    connect(_jobs, &QAbstractItemModel::rowsRemoved, _health, &JobHealthMonitor::Update);
    connect(_jobs, &QAbstractItemModel::dataChanged, _health,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // The monitor's own change of a reason needs no second look.
                if (!roles.contains(JobListModel::AttentionReasonRole)) {
                    _health->Update();
                }
            });
    _notices = new DesktopNotices([this]() -> const AppSettings& { return *_settings; }, this);
    connect(_health, &JobHealthMonitor::ProblemAppeared, _notices,
            &DesktopNotices::OnProblemAppeared);
    // The pipeline emits RunEnded before the ExecutionStateChanged of the job's exit, on which the
    // monitor updates. The notices thus know of an announced failure before the matching problem
    // reaches them.
    connect(_pipeline.get(), &ExecutionPipeline::RunEnded, _notices, &DesktopNotices::OnRunEnded);
    _jobs->SetToolTipSource([this](const JobConfig& job) {
        return JobToolTip::Text(job, _runHistory->LastRun(job.Id()), _clock,
                                QTimeZone::systemTimeZone());
    });
    // Waits for the event loop, so that whoever creates this object can connect to DataLoaded and
    // the other signals first.
    QTimer::singleShot(0, this, [this] { _tasks.Start(InitializeDataAsync()); });
}

MainWindowViewModel::~MainWindowViewModel() {
    // Before the history, the list, the pipeline and the settings they read.
    delete std::exchange(_health, nullptr);
    // Both are children of this object and would otherwise be deleted by the QObject base, after
    // the members they use.
    delete std::exchange(_notices, nullptr);
    // The list is a child too and outlives the members, among them the run history that the tool
    // tip source reads.
    _jobs->SetToolTipSource({});
    // A controller that is gone keeps nobody awake.
    if (_isSleepPreventedBySettings) {
        // The preventer is shared with the pipeline, so only the hold that this object took itself
        // is given back.
        _sleepPreventer->RestoreSleep();
    }
}

QString MainWindowViewModel::WindowTitle() const {
    return QStringLiteral("Quillmere ") + AppVersionText();
}

QString MainWindowViewModel::AppVersionText() const {
    constexpr qsizetype PartCount = 4;
    const QVersionNumber version =
        QVersionNumber::fromString(QCoreApplication::applicationVersion());
    if (version.isNull()) {
        return QStringLiteral("v1.0.0.0");
    }
    QStringList parts;
    for (qsizetype i = 0; i < PartCount; ++i) {
        parts.append(QString::number(version.segmentAt(i)));
    }
    return u'v' + parts.join(u'.');
}

// Selecting a job replaces the edit copy, so unsaved edits of the previous job are dropped; null
// leaves no copy. Selecting the same job again returns early and keeps the edits.
void MainWindowViewModel::SetSelectedJob(JobConfig* job) {
    if (_selectedJob == job) {
        return;
    }
    RaisePropertyChanging(Property::SelectedJob);
    _selectedJob = job;
    // After _selectedJob is set, because SetEditingJob makes the commands evaluate their
    // conditions again, and CanRunJobNow reads it. Before the change is announced, so that a view
    // reacting to it finds the copy of the new job.
    SetEditingJob(job ? job->Clone() : nullptr);
    RaisePropertyChanged(Property::SelectedJob);
    RaisePropertyChanged(Property::IsSelectedJobRunning);
}

void MainWindowViewModel::SetEditingJob(std::unique_ptr<JobConfig> job) {
    // Two owning pointers are equal here only when both are null, so a fresh clone gets past this
    // even if its contents are the same.
    if (_editingJob == job) {
        return;
    }
    RaisePropertyChanging(Property::EditingJob);
    std::unique_ptr<JobConfig> previous = std::move(_editingJob);
    _editingJob = std::move(job);
    if (previous) {
        // The previous copy lives on until the event loop deletes it. Its signals are cut now, so
        // that a late change in it does not refresh the state of the new copy.
        disconnect(previous.get(), nullptr, this, nullptr);
    }
    if (_editingJob) {
        connect(_editingJob.get(), &JobConfig::PropertyChanged, this,
                &MainWindowViewModel::EditingJob_PropertyChanged);
    }
    for (Command* command : {_saveJobCommand, _runJobNowCommand, _cancelJobCommand}) {
        command->RaiseCanExecuteChanged();
    }
    RaisePropertyChanged(Property::EditingJob);
    RaisePropertyChanged(Property::IsJobValid);
    UpdateEditingCronError();
    // Views bound to the previous copy let go of it when they see the change; it goes once
    // control is back in the event loop.
    if (previous) {
        previous.release()->deleteLater();
    }
}

// Passes each change of the edit copy on to what depends on it: the cron text to its error
// message, the three fields that IsJobValid reads to the validity and the commands for saving and
// running. Other changes need nothing here.
void MainWindowViewModel::EditingJob_PropertyChanged(JobConfig::Property property) {
    if (property == JobConfig::Property::CronExpression) {
        UpdateEditingCronError();
        return;
    }
    if (property != JobConfig::Property::Name && property != JobConfig::Property::SourcePath &&
        property != JobConfig::Property::DestinationPath) {
        return;
    }
    RaisePropertyChanged(Property::IsJobValid);
    for (Command* command : {_saveJobCommand, _runJobNowCommand}) {
        command->RaiseCanExecuteChanged();
    }
}

// Judges the edit copy, not the listed job, so what has been typed counts before it is saved. The
// root checks apply to the destination alone; a source that is a root passes. Without an edit copy
// nothing is valid.
bool MainWindowViewModel::IsJobValid() const {
    const JobConfig* job = _editingJob.get();
    if (!job) {
        return false;
    }
    if (BlankText::IsBlank(job->Name()) || BlankText::IsBlank(job->SourcePath()) ||
        BlankText::IsBlank(job->DestinationPath())) {
        return false;
    }
    if (FolderPathRules::IsCRootDrivePath(job->DestinationPath()) ||
        FolderPathRules::IsFileSystemRootPath(job->DestinationPath())) {
        return false;
    }
    return !FolderPathRules::ArePathsEqual(job->SourcePath(), job->DestinationPath());
}

// A well-formed expression can still never come due, as one for 30 February would; the second
// check finds this by asking for the next time from now on. A valid expression, or no edit copy,
// clears the error.
void MainWindowViewModel::UpdateEditingCronError() {
    QString error;
    if (_editingJob) {
        const Result<CronExpression> parsed = CronExpression::Parse(_editingJob->CronExpression());
        if (!parsed) {
            error = parsed.Error();
        } else if (!parsed->Next(_clock.Now().toUTC(), QTimeZone::systemTimeZone())) {
            error = AppStrings::ErrCronNeverDue();
        }
    }
    SetProperty(_editingCronError, error, Property::EditingCronError);
}

QAbstractItemModel* MainWindowViewModel::ErrorLogs() const {
    return _logBook->ErrorLogs();
}

void MainWindowViewModel::SetSettings(std::unique_ptr<AppSettings> settings) {
    if (_settings == settings) {
        return;
    }
    RaisePropertyChanging(Property::Settings);
    // The member holds the new record before the change is announced, so handlers that read the
    // settings already get the new ones.
    std::unique_ptr<AppSettings> previous = std::exchange(_settings, std::move(settings));
    RaisePropertyChanged(Property::Settings);
    // Views bound to the previous record let go of it when they see the change.
    previous.release()->deleteLater();
}

void MainWindowViewModel::SetRawSlackWebhookUrl(const QString& value) {
    SetProperty(_rawSlackWebhookUrl, value, Property::RawSlackWebhookUrl);
}

void MainWindowViewModel::SetRawNtfyTopic(const QString& value) {
    // QString treats null and empty as equal, so isNull() is compared as well: going from null to
    // empty still counts as a change and renews the QR codes.
    if (_rawNtfyTopic.isNull() == value.isNull() && _rawNtfyTopic == value) {
        return;
    }
    RaisePropertyChanging(Property::RawNtfyTopic);
    _rawNtfyTopic = value;
    _qrCodes->GenerateNtfyQrCode(value);
    RaisePropertyChanged(Property::RawNtfyTopic);
}

const QImage& MainWindowViewModel::NtfyDeepLinkQrCodeImage() const {
    return _qrCodes->NtfyDeepLinkQrCodeImage();
}

const QImage& MainWindowViewModel::NtfyWebLinkQrCodeImage() const {
    return _qrCodes->NtfyWebLinkQrCodeImage();
}

// Opens the topic as it stands in the field, saved or not.
void MainWindowViewModel::OpenNtfyTopicWeb() {
    if (BlankText::IsBlank(_rawNtfyTopic)) {
        return;
    }
    QDesktopServices::openUrl(NtfyLinks::TopicPage(_rawNtfyTopic));
}

void MainWindowViewModel::SetStatusMessage(const QString& value) {
    SetProperty(_statusMessage, value, Property::StatusMessage);
}

// The jobs and settings are awaited first because the steps after them read both. A failed load
// skips the logs and the run history, but the schedulers still start and both signals are still
// emitted.
QCoro::Task<> MainWindowViewModel::InitializeDataAsync() {
    const Result<> loaded = co_await _tasks.Guard(LoadDataAsync());
    // QCoro tasks start running when they are created, so the log load below proceeds beside the
    // next steps. The task is kept in order to await its end before InitializationFinished.
    std::optional<QCoro::Task<>> logsLoaded;
    if (!loaded) {
        // Without a data folder nothing can be loaded; the app goes on with what it has and
        // every later save fails quietly the same way.
        qWarning("Loading the stored data failed: %ls", qUtf16Printable(loaded.Error()));
    } else {
        // After the settings, which carry the cap. The log book keeps the entries that runs
        // add while it loads.
        logsLoaded = LoadLogsAsync();
        // Not awaited, so a long history does not hold up the schedulers. It reports its end
        // through RunHistoryLoaded and starts the announcing of problems itself.
        _tasks.Start(LoadRunHistoryAsync(), "Loading the run history");
    }
    StartAllSchedulers();
    // Reads the loaded settings, or the defaults when loading failed, since LoadDataAsync replaces
    // them only on success.
    if (_settings->UseMissedRunCatchUp()) {
        _schedulers->QueueMissedRuns();
    }
    // Announcing normally begins at the end of LoadRunHistoryAsync, which was not started on this
    // path.
    if (!loaded) {
        // No history will load.
        AnnounceProblemsSoon();
    }
    Q_EMIT DataLoaded();
    co_await _tasks.Guard(_autoStart->InitializeAutoStartAsync());
    if (logsLoaded) {
        co_await _tasks.Guard(std::move(*logsLoaded));
    }
    Q_EMIT InitializationFinished();
}

// Returns a failure before anything is changed, so the list and the settings stay as they were. On
// success the list, the settings and the raw texts are filled in one go, with no suspension
// between them.
QCoro::Task<Result<>> MainWindowViewModel::LoadDataAsync() {
    Result<StoredData> loaded = co_await _tasks.Guard(_jobStore->LoadDataAsync());
    if (!loaded) {
        co_return Failure{loaded.Error()};
    }
    StoredData& data = loaded.Value();
    // The list shares ownership of its jobs with the runs, so a job deleted during its run lives
    // until the run lets go of it.
    std::vector<std::shared_ptr<JobConfig>> jobs;
    jobs.reserve(data.Jobs.size());
    for (auto& job : data.Jobs) {
        jobs.push_back(std::move(job));
    }
    // Appending fires rowsInserted, through which OnJobsInserted starts to watch each job. The
    // stored values are set by then, so they do not count as changes and trigger no save.
    _jobs->Append(std::move(jobs));
    SetSettings(std::move(data.Settings));
    SetRawSlackWebhookUrl(data.RawSlackWebhookUrl);
    SetRawNtfyTopic(data.RawNtfyTopic);
    // After SetSettings, because it reads the switch from the new record.
    UpdateSleepPrevention();
    co_return {};
}

void MainWindowViewModel::SaveData() {
    _jobStore->SaveData();
}

// Besides storing the settings, puts those at work that need a push: the log cap and the sleep
// prevention. The cap is applied before the logs are saved, so that a lowered cap already counts
// for that save.
void MainWindowViewModel::SaveSettings() {
    _jobStore->SaveSettings(*_settings, _rawSlackWebhookUrl, _rawNtfyTopic);
    _logBook->ApplyCap();
    _logBook->SaveLogs();
    UpdateSleepPrevention();
    SetStatusMessage(AppStrings::StatusSettingsSaved());
}

// An unreadable history is no reason to stop: it only leaves a warning, and the signal and the
// announcing follow either way. The signal comes first, so that the monitor has judged with the
// loaded runs before announcing begins.
QCoro::Task<> MainWindowViewModel::LoadRunHistoryAsync() {
    const std::optional<QString> keptAside = co_await _tasks.Guard(_runHistory->LoadAsync());
    if (keptAside) {
        qWarning("The run history could not be read and was kept aside as %ls",
                 qUtf16Printable(*keptAside));
    }
    Q_EMIT RunHistoryLoaded();
    AnnounceProblemsSoon();
}

void MainWindowViewModel::AnnounceProblemsSoon() {
    // Once the watchers' first verdicts on the schedules, posted before, are in.
    QTimer::singleShot(0, _health, &JobHealthMonitor::StartAnnouncing);
}

QCoro::Task<> MainWindowViewModel::LoadLogsAsync() {
    co_await _tasks.Guard(_logBook->LoadLogsAsync());
}

void MainWindowViewModel::AddLog(const QString& jobName, const QString& filePath,
                                 const QString& message, const QString& logType) {
    _logBook->AddLog(jobName, filePath, message, logType);
}

void MainWindowViewModel::SaveLogs() {
    _logBook->SaveLogs();
}

void MainWindowViewModel::SetSaveFilePrompt(SaveFilePrompt prompt) {
    _saveFilePrompt = std::move(prompt);
}

QCoro::Task<> MainWindowViewModel::ExportLogsToCsvAsync() {
    // Without a prompt there is no way to ask for a path, so the command does nothing.
    if (!_saveFilePrompt) {
        co_return;
    }
    const QString csvFileType = AppStrings::CsvFileType();
    SaveFileRequest request{
        AppStrings::ExportLogsTitle(),
        _logBook->SuggestedExportFileName(),
        u"csv"_s,
        csvFileType.isNull() ? u""_s : csvFileType,
        {u"*.csv"_s},
    };
    // The prompt's own state stays with this call, even if the prompt is replaced meanwhile.
    SaveFilePrompt prompt = _saveFilePrompt;
    const QString path = co_await _tasks.Guard(prompt(std::move(request)));
    // An empty path means that no file was chosen; the status line stays as it was.
    if (path.isEmpty()) {
        co_return;
    }
    const Result<> exported = co_await _tasks.Guard(_logBook->ExportLogsToCsvAsync(path));
    SetStatusMessage(
        exported ? AppStrings::StatusLogsExported()
                 : CompositeFormat::Format(AppStrings::StatusExportFailed(), {exported.Error()}));
}

// The order matters: runs that are shutting down still log, save and record their results, so the
// stores are flushed only after the pipeline has finished. Flushed earlier, they could miss the
// last entries.
QCoro::Task<> MainWindowViewModel::FlushAsync() {
    // No watcher may hand over a run while the pipeline winds down.
    _schedulers->StopAllSchedulers();
    co_await _tasks.Guard(_pipeline->ShutdownAsync());
    co_await _tasks.Guard(_jobStore->FlushAsync());
    co_await _tasks.Guard(_logBook->FlushAsync());
    co_await _tasks.Guard(_runHistory->FlushAsync());
}

QCoro::Task<> MainWindowViewModel::ExecuteJobAsync(std::shared_ptr<JobConfig> job,
                                                   CancellationToken schedulerCt,
                                                   QString triggerType) {
    return _pipeline->ExecuteJobAsync(std::move(job), std::move(schedulerCt),
                                      std::move(triggerType));
}

// Saves the edit copy first, as SaveJob does, so that the run uses the values on the screen and
// the stored job matches what was run.
QCoro::Task<> MainWindowViewModel::RunJobNow() {
    if (!_selectedJob || !_editingJob) {
        co_return;
    }
    _selectedJob->CopyEditableFrom(*_editingJob);
    MarkScheduleSaved(_selectedJob);
    SaveData();
    RestartScheduler(_selectedJob);
    // Set before the run starts, so that the pipeline's own messages, a refusal among them,
    // replace it and not the other way round.
    SetStatusMessage(
        CompositeFormat::Format(AppStrings::StatusSavingAndRunningJob(), {_selectedJob->Name()}));
    // The run gets shared ownership from the list instead of the raw selection, so the job stays
    // alive if it is deleted meanwhile.
    co_await _tasks.Guard(_pipeline->ExecuteJobAsync(_jobs->SharedAt(_jobs->IndexOf(_selectedJob)),
                                                     CancellationToken::None(),
                                                     AppStrings::TriggerManual()));
}

// Runs a job with its listed values, whatever is selected or being edited. An Id that is not in
// the list gives a default outcome without reaching the pipeline. The strings are taken by value
// because the coroutine can outlast the caller's own.
QCoro::Task<ExecutionOutcome> MainWindowViewModel::RunListedJobAsync(QString jobId,
                                                                     QString triggerType) {
    for (int row = 0; row < _jobs->Count(); ++row) {
        if (_jobs->At(row)->Id() == jobId) {
            co_return co_await _tasks.Guard(_pipeline->ExecuteJobForOutcomeAsync(
                _jobs->SharedAt(row), CancellationToken::None(), std::move(triggerType)));
        }
    }
    co_return ExecutionOutcome{};
}

// The pipeline is asked about the selected job, but validity comes from the edit copy, since that
// is what RunJobNow saves and runs.
bool MainWindowViewModel::CanRunJobNow() const {
    return _selectedJob && !_pipeline->IsInPipeline(_selectedJob->Id()) && IsJobValid();
}

void MainWindowViewModel::CancelJob() {
    // CancelExecution is false when the job has no execution; the status line then claims no
    // cancellation.
    if (_selectedJob && _pipeline->CancelExecution(_selectedJob->Id())) {
        SetStatusMessage(
            CompositeFormat::Format(AppStrings::StatusCancelingJob(), {_selectedJob->Name()}));
    }
}

// Also true while the job is only queued, as the pipeline counts that as inside.
bool MainWindowViewModel::IsSelectedJobRunning() const {
    return _selectedJob && _pipeline->IsInPipeline(_selectedJob->Id());
}

void MainWindowViewModel::UpdateExecutionState() {
    const auto refresh = [this] {
        RaisePropertyChanged(Property::IsSelectedJobRunning);
        for (Command* command : {_runJobNowCommand, _cancelJobCommand}) {
            command->RaiseCanExecuteChanged();
        }
    };
    // Queued, so that views and commands ask again after the pipeline has finished emitting. The
    // state is read on delivery, not now, and the call is dropped if this object is gone by then.
    QMetaObject::invokeMethod(this, refresh, Qt::QueuedConnection);
}

double MainWindowViewModel::CurrentProgress() const {
    return _pipeline->CurrentProgress();
}

bool MainWindowViewModel::IsProgressIndeterminate() const {
    return _pipeline->IsProgressIndeterminate();
}

QCoro::Task<> MainWindowViewModel::TestNotificationAsync() {
    SetStatusMessage(AppStrings::StatusSendingTestNotification());
    // A temporary record carries the webhook and topic as typed, so they can be tried before they
    // are saved. They are encrypted first because the record holds them in that form; the real
    // settings stay untouched.
    AppSettings settings;
    settings.SetUseSlack(_settings->UseSlack());
    settings.SetUseNtfy(_settings->UseNtfy());
    settings.SetEncryptedSlackWebhookUrl(PortableEncryption::Encrypt(_rawSlackWebhookUrl));
    settings.SetEncryptedNtfyTopic(PortableEncryption::Encrypt(_rawNtfyTopic));
    QStringList failures;
    try {
        const NotificationService::Delivery sent =
            co_await _tasks.Guard(_notificationService->TrySendNotificationAsync(
                settings, AppStrings::TestNotificationSubject(),
                AppStrings::TestNotificationBody()));
        failures = sent.Error();
    } catch (const ScopeClosedError&) {
        // Passed on ahead of the general handler, so that a closing scope is not shown as a failed
        // notification.
        throw;
    } catch (const std::exception& error) {
        failures.append(QString::fromUtf8(error.what()));
    }
    SetStatusMessage(failures.isEmpty()
                         ? AppStrings::StatusTestNotificationSent()
                         : CompositeFormat::Format(AppStrings::StatusNotificationFailed(),
                                                   {failures.join(u' ')}));
}

// The flag stands for the one hold this object may have on the shared preventer, so calls and
// releases stay paired. Two saves with the switch on request it once, and switching it off then
// releases it once.
void MainWindowViewModel::UpdateSleepPrevention() {
    const bool wanted = _settings->PreventSleepAlways();
    if (wanted && !_isSleepPreventedBySettings) {
        _sleepPreventer->PreventSleep();
        _isSleepPreventedBySettings = true;
    } else if (!wanted && _isSleepPreventedBySettings) {
        _sleepPreventer->RestoreSleep();
        _isSleepPreventedBySettings = false;
    }
}

void MainWindowViewModel::AddJob() {
    auto job = std::make_shared<JobConfig>();
    // With three jobs listed the new one is numbered 4. The number follows the count alone; jobs
    // are told apart by Id, not by name.
    job->SetName(CompositeFormat::Format(AppStrings::DefaultJobName(),
                                         {QString::number(_jobs->Count() + 1)}));
    MarkScheduleSaved(job.get());
    // Taken before the shared pointer is moved into the list, which keeps the job alive from then
    // on.
    JobConfig* added = job.get();
    _jobs->Append(std::move(job));
    SetSelectedJob(added);
    SaveData();
    RestartScheduler(added);
}

void MainWindowViewModel::DuplicateJob() {
    if (!_selectedJob) {
        return;
    }
    try {
        // Cloned from the listed job, so unsaved edits do not go into the copy, and selecting the
        // copy below drops them.
        std::shared_ptr<JobConfig> copy = _selectedJob->Clone();
        // The clone starts with the original's Id, by which the history, the pipeline and the
        // schedulers find a job, so it needs its own before it enters the list.
        copy->SetId(JobConfig::NewId());
        copy->SetName(CompositeFormat::Format(AppStrings::JobCopySuffix(), {_selectedJob->Name()}));
        copy->SetStatus(AppStrings::StatusReady());
        copy->SetLastRun(std::nullopt);
        // Its schedule counts from when it is switched on.
        copy->SetScheduleSavedAt(std::nullopt);
        // Switched off before the copy is in the list, while no handler watches it, so this
        // triggers no save. A disabled job also needs no scheduler started here.
        copy->SetIsEnabled(false);
        JobConfig* added = copy.get();
        _jobs->Append(std::move(copy));
        SetSelectedJob(added);
        SaveData();
        SetStatusMessage(
            CompositeFormat::Format(AppStrings::StatusJobDuplicated(), {added->Name()}));
    } catch (const std::exception& error) {
        SetStatusMessage(CompositeFormat::Format(AppStrings::StatusJobDuplicateFailed(),
                                                 {QString::fromUtf8(error.what())}));
    }
}

// Cancels the run and stops the schedule while the job is still listed, then saves the list
// without it. A run that is still ending keeps its own share of the job.
void MainWindowViewModel::DeleteJob() {
    if (!_selectedJob) {
        return;
    }
    // A queued run leaves the queue, a running one is stopped.
    _pipeline->CancelExecution(_selectedJob->Id());
    StopScheduler(_selectedJob->Id());
    // Kept alive until the selection has moved on.
    std::shared_ptr<JobConfig> removed = _jobs->TakeAt(_jobs->IndexOf(_selectedJob));
    // The first remaining job is selected, wherever the deleted one stood.
    SetSelectedJob(_jobs->At(0));
    SaveData();
}

// Copies the edits into the listed object instead of replacing it, so the pointers held by the
// list, the selection and a run stay valid. The scheduler is restarted last, when the job has its
// new values and time stamp.
void MainWindowViewModel::SaveJob() {
    if (!_selectedJob || !_editingJob) {
        return;
    }
    _selectedJob->CopyEditableFrom(*_editingJob);
    MarkScheduleSaved(_selectedJob);
    SaveData();
    SetStatusMessage(
        CompositeFormat::Format(AppStrings::StatusJobSettingsSaved(), {_selectedJob->Name()}));
    RestartScheduler(_selectedJob);
}

void MainWindowViewModel::CancelEditJob() {
    if (!_selectedJob) {
        return;
    }
    // A fresh clone replaces the edit copy, so views bound to it go back to the listed values.
    SetEditingJob(_selectedJob->Clone());
    SetStatusMessage(AppStrings::StatusEditDiscarded());
}

QCoro::Task<> MainWindowViewModel::CopyCommandToClipboardAsync() {
    // The edit copy comes first, so the copied command shows edits that are not saved yet.
    const JobConfig* job = _editingJob ? _editingJob.get() : _selectedJob;
    if (!job) {
        co_return;
    }
    const QString text = u"robocopy "_s + RobocopyRunner::BuildCommand(*job);
    // The clipboard belongs to QGuiApplication, so its presence is checked before clipboard() is
    // called; under a plain QCoreApplication the command does nothing.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        co_return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        co_return;
    }
    clipboard->setText(text);
    SetStatusMessage(AppStrings::StatusCopiedCommand());
}

bool MainWindowViewModel::IsAutoStartEnabled() const {
    return _autoStart->IsAutoStartEnabled();
}

void MainWindowViewModel::SetIsAutoStartEnabled(bool value) {
    _autoStart->SetIsAutoStartEnabled(value);
}

QCoro::Task<bool> MainWindowViewModel::CheckAutoStartAsync(QString schtasks, Clock clock) {
    return AutoStartSwitch::CheckAutoStartAsync(std::move(schtasks), clock);
}

void MainWindowViewModel::StartAllSchedulers() {
    _schedulers->StartAllSchedulers();
}

void MainWindowViewModel::RestartScheduler(JobConfig* job) {
    _schedulers->RestartScheduler(job);
}

void MainWindowViewModel::StopScheduler(const QString& jobId) {
    _schedulers->StopScheduler(jobId);
}

// Sets the time from which the job's schedule counts. Callers do this before SaveData and the
// restart, so that the stored job and its scheduler both have the new time.
void MainWindowViewModel::MarkScheduleSaved(JobConfig* job) {
    job->SetScheduleSavedAt(_clock.Now());
}

void MainWindowViewModel::OnJobsInserted(int first, int last) {
    for (int row = first; row <= last; ++row) {
        JobConfig* job = _jobs->At(row);
        // Captures the job and not its row, because rows shift when others are removed. The
        // connection ends with the job itself, so the pointer is valid whenever the handler runs.
        connect(job, &JobConfig::PropertyChanged, this, [this, job](JobConfig::Property property) {
            JobItem_PropertyChanged(job, property);
        });
    }
}

void MainWindowViewModel::OnJobsAboutToBeRemoved(int first, int last) {
    for (int row = first; row <= last; ++row) {
        // A removed job can live on in its run. Without this, a change in it could still restart a
        // scheduler and save the data for a job that is no longer listed.
        disconnect(_jobs->At(row), &JobConfig::PropertyChanged, this, nullptr);
    }
}

// The schedule switch of a listed job takes effect at once, without SaveJob; other properties are
// ignored here.
void MainWindowViewModel::JobItem_PropertyChanged(JobConfig* job, JobConfig::Property property) {
    if (property != JobConfig::Property::IsEnabled) {
        return;
    }
    // Switching on starts the schedule's count anew, so that times passed while it was off do not
    // count. Switching off leaves the stamp as it is.
    if (job->IsEnabled()) {
        MarkScheduleSaved(job);
    }
    RestartScheduler(job);
    SaveData();
    // Built now and captured as text, so the posted message tells of this change even if the job
    // is renamed, switched again or deleted before it is delivered.
    const QString text =
        CompositeFormat::Format(job->IsEnabled() ? AppStrings::StatusScheduleEnabled()
                                                 : AppStrings::StatusScheduleDisabled(),
                                {job->Name()});
    // Posted, so that it replaces the text of the save or run that switched the schedule.
    QMetaObject::invokeMethod(
        this, [this, text] { SetStatusMessage(text); }, Qt::QueuedConnection);
}
