#pragma once

#include "core/model/ObservableObject.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

// One copy job: its folders, the presets from which the robocopy switches and the cron text
// are derived, its schedule, and the state of its last and next run.
class JobConfig : public ObservableObject {
    Q_OBJECT

public:
    // The properties whose changes are announced, by these names.
    enum class Property {
        Name,
        SourcePath,
        DestinationPath,
        ExtraOptions,
        CronExpression,
        LastRun,
        ScheduleSavedAt,
        Status,
        IsEnabled,
        BackupModeIndex,
        ThreadModeIndex,
        OptimizeModeIndex,
        UseCompression,
        UseBackupMode,
        ScheduleTypeIndex,
        ScheduleHour,
        ScheduleMinute,
        ScheduleDayOfWeek,
        ScheduleDayOfMonth,
        IsDailySchedule,
        IsHourlySchedule,
        IsWeeklySchedule,
        IsMonthlySchedule,
        IsCustomSchedule,
        NextRunTime,
        IsScheduleUnusable,
        AttentionReason,
    };
    Q_ENUM(Property)

    explicit JobConfig(QObject* parent = nullptr);

    // A fresh job identity: 36 lower-case hexadecimal characters in hyphenated groups.
    static QString NewId();

    const QString& Id() const { return _id; }
    // The identity is set by the loader and by duplication; nothing observes it.
    void SetId(const QString& id) { _id = id; }

    const QString& Name() const { return _name; }
    void SetName(const QString& value);
    const QString& SourcePath() const { return _sourcePath; }
    void SetSourcePath(const QString& value);
    const QString& DestinationPath() const { return _destinationPath; }
    void SetDestinationPath(const QString& value);
    const QString& ExtraOptions() const { return _extraOptions; }
    void SetExtraOptions(const QString& value);
    const QString& CronExpression() const { return _cronExpression; }
    void SetCronExpression(const QString& value);
    const std::optional<QDateTime>& LastRun() const { return _lastRun; }
    void SetLastRun(const std::optional<QDateTime>& value);
    // When the job was last saved with its schedule in force (added, saved, run by hand, its
    // schedule switched on); absent in jobs stored before it was kept. The catch-up of missed
    // runs looks only at occurrences after it.
    const std::optional<QDateTime>& ScheduleSavedAt() const { return _scheduleSavedAt; }
    void SetScheduleSavedAt(const std::optional<QDateTime>& value);
    const QString& Status() const { return _status; }
    void SetStatus(const QString& value);
    bool IsEnabled() const { return _isEnabled; }
    void SetIsEnabled(bool value);

    int BackupModeIndex() const { return _backupModeIndex; }
    void SetBackupModeIndex(int value);
    int ThreadModeIndex() const { return _threadModeIndex; }
    void SetThreadModeIndex(int value);
    int OptimizeModeIndex() const { return _optimizeModeIndex; }
    void SetOptimizeModeIndex(int value);
    bool UseCompression() const { return _useCompression; }
    void SetUseCompression(bool value);
    bool UseBackupMode() const { return _useBackupMode; }
    void SetUseBackupMode(bool value);

    int ScheduleTypeIndex() const { return _scheduleTypeIndex; }
    void SetScheduleTypeIndex(int value);
    int ScheduleHour() const { return _scheduleHour; }
    void SetScheduleHour(int value);
    int ScheduleMinute() const { return _scheduleMinute; }
    void SetScheduleMinute(int value);
    int ScheduleDayOfWeek() const { return _scheduleDayOfWeek; }
    void SetScheduleDayOfWeek(int value);
    int ScheduleDayOfMonth() const { return _scheduleDayOfMonth; }
    void SetScheduleDayOfMonth(int value);

    bool IsDailySchedule() const { return _scheduleTypeIndex == 0; }
    bool IsHourlySchedule() const { return _scheduleTypeIndex == 1; }
    bool IsWeeklySchedule() const { return _scheduleTypeIndex == 2; }
    bool IsMonthlySchedule() const { return _scheduleTypeIndex == 3; }
    bool IsCustomSchedule() const { return _scheduleTypeIndex == 4; }

    // Run-time only: the watcher's next occurrence, never stored.
    const std::optional<QDateTime>& NextRunTime() const { return _nextRunTime; }
    void SetNextRunTime(const std::optional<QDateTime>& value);
    // Run-time only: the watcher found that the cron text will never run (it does not parse, or
    // names no date that occurs); never stored.
    bool IsScheduleUnusable() const { return _isScheduleUnusable; }
    void SetIsScheduleUnusable(bool value);
    // Run-time only: why the job needs the user's attention (JobHealth::Reason), empty while it
    // does not; never stored.
    const QString& AttentionReason() const { return _attentionReason; }
    void SetAttentionReason(const QString& value);

    void UpdateExtraOptions();
    void UpdateCronExpression();
    void NotifyScheduleVisibility();

    // A new record equal in every stored property, including Id; the run-time NextRunTime and
    // IsScheduleUnusable keep their initial values.
    std::unique_ptr<JobConfig> Clone() const;
    // Takes over the editable and run-state values of `other` verbatim, without re-deriving
    // the option or cron text; Id, NextRunTime and IsScheduleUnusable stay as they are.
    void CopyFrom(const JobConfig& other);
    // CopyFrom without the run state: how the editor's working copy is committed to the listed
    // job, whose Status and LastRun may have changed through a run since the copy was made.
    void CopyEditableFrom(const JobConfig& other);

private:
    void CopyValuesFrom(const JobConfig& other, bool withRunState);

    QString _id;
    QString _name;
    QString _sourcePath;
    QString _destinationPath;
    QString _extraOptions;
    QString _cronExpression;
    std::optional<QDateTime> _lastRun;
    std::optional<QDateTime> _scheduleSavedAt;
    QString _status;
    bool _isEnabled = false;
    int _backupModeIndex = 2;
    int _threadModeIndex = 0;
    int _optimizeModeIndex = 0;
    bool _useCompression = false;
    bool _useBackupMode = false;
    int _scheduleTypeIndex = 0;
    int _scheduleHour = 2;
    int _scheduleMinute = 0;
    int _scheduleDayOfWeek = 1;
    int _scheduleDayOfMonth = 1;
    std::optional<QDateTime> _nextRunTime;
    bool _isScheduleUnusable = false;
    QString _attentionReason;
    bool _isSuppressingUpdates = false;
};
