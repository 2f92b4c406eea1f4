/*
 * Keeps a job's settings and derives two texts from them: the robocopy switches from the copy
 * presets, the cron text from the schedule fields. Setters pass values to SetProperty, and where
 * it returns true, those for presets and schedule fields call UpdateExtraOptions or
 * UpdateCronExpression, which store the result through the setter for that text. Copying from
 * another job raises _isSuppressingUpdates, which turns both derivations off so that the copied
 * texts survive. The custom choices, backup mode 3 and schedule type 4, leave their text as it
 * stands.
 */
#include "core/model/JobConfig.h"

#include "core/text/AppStrings.h"

#include <QScopedValueRollback>
#include <QStringList>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Has to agree with the initial schedule fields in the header: type 0 with hour 2 and minute 0
// derives this same text. The constructor stores it directly, so a changed default must be changed
// in both places.
const QString kDefaultCronExpression = QStringLiteral("0 2 * * *");

// No retries, no wait, no junctions followed, and the two system folders left out.
const QString kFixedOptionsTail =
    QStringLiteral("/R:0 /W:0 /XJF /XJD /XD \"System Volume Information\" \"$RECYCLE.BIN\"");

// What the derivation makes of the default presets (update mode, standard attributes,
// 16 threads, no check box).
const QString kDefaultExtraOptions =
    QStringLiteral("/E /XO /COPY:DAT /DCOPY:DAT /MT:16 ") + kFixedOptionsTail;

// In this mode UpdateExtraOptions returns early, so the switches are whatever SetExtraOptions last
// stored.
constexpr int kCustomBackupMode = 3;
// Adds no /MT switch at all, so this index must be tested before ThreadSwitch, which would answer
// /MT:16 for it.
constexpr int kSingleThreadMode = 3;

// Only index 0 makes robocopy delete files at the destination that are gone from the source. The
// setter checks no range, so an unknown index such as 7 gets the default branch, which deletes
// nothing.
QString CopyModeSwitches(int index) {
    switch (index) {
    case 0:
        return QStringLiteral("/MIR");
    case 1:
        return QStringLiteral("/E");
    default:
        return QStringLiteral("/E /XO");
    }
}

// Index 1 leaves file attributes out and compares times with the coarse FAT tolerance; index 2
// copies all file information, security included.
QString AttributeSwitches(int index) {
    switch (index) {
    case 1:
        return QStringLiteral("/COPY:DT /DCOPY:DT /FFT");
    case 2:
        return QStringLiteral("/COPYALL /SECFIX");
    default:
        return QStringLiteral("/COPY:DAT /DCOPY:DAT");
    }
}

QString ThreadSwitch(int index) {
    switch (index) {
    case 1:
        return QStringLiteral("/MT:32");
    case 2:
        return QStringLiteral("/MT:64");
    default:
        return QStringLiteral("/MT:16");
    }
}

// Wall-clock times are kept in local time whatever zone the caller used; an invalid
// date-time carries no time at all and counts as none.
std::optional<QDateTime> ToLocal(const std::optional<QDateTime>& value) {
    if (!value.has_value() || !value->isValid()) {
        return std::nullopt;
    }
    return value->toLocalTime();
}

} // namespace

JobConfig::JobConfig(QObject* parent)
    : ObservableObject(parent)
    , _id(NewId())
    , _name(AppStrings::DefaultNewBackupName())
    , _sourcePath(u""_s)
    , _destinationPath(u""_s)
    , _extraOptions(kDefaultExtraOptions)
    , _cronExpression(kDefaultCronExpression)
    , _status(AppStrings::StatusJobWaiting()) {}

QString JobConfig::NewId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void JobConfig::SetName(const QString& value) {
    SetProperty(_name, value, Property::Name);
}

void JobConfig::SetSourcePath(const QString& value) {
    SetProperty(_sourcePath, value, Property::SourcePath);
}

void JobConfig::SetDestinationPath(const QString& value) {
    SetProperty(_destinationPath, value, Property::DestinationPath);
}

// Text set here stays only until a preset changes outside custom mode, because the derivation then
// writes over it.
void JobConfig::SetExtraOptions(const QString& value) {
    SetProperty(_extraOptions, value, Property::ExtraOptions);
}

void JobConfig::SetCronExpression(const QString& value) {
    SetProperty(_cronExpression, value, Property::CronExpression);
}

void JobConfig::SetLastRun(const std::optional<QDateTime>& value) {
    SetProperty(_lastRun, ToLocal(value), Property::LastRun);
}

void JobConfig::SetScheduleSavedAt(const std::optional<QDateTime>& value) {
    SetProperty(_scheduleSavedAt, ToLocal(value), Property::ScheduleSavedAt);
}

void JobConfig::SetStatus(const QString& value) {
    SetProperty(_status, value, Property::Status);
}

void JobConfig::SetIsEnabled(bool value) {
    SetProperty(_isEnabled, value, Property::IsEnabled);
}

// Entering mode 3 keeps the current switches as a starting point for editing. Leaving it derives
// them again from the presets and replaces the edited text.
void JobConfig::SetBackupModeIndex(int value) {
    if (SetProperty(_backupModeIndex, value, Property::BackupModeIndex)) {
        UpdateExtraOptions();
    }
}

void JobConfig::SetThreadModeIndex(int value) {
    if (SetProperty(_threadModeIndex, value, Property::ThreadModeIndex)) {
        UpdateExtraOptions();
    }
}

void JobConfig::SetOptimizeModeIndex(int value) {
    if (SetProperty(_optimizeModeIndex, value, Property::OptimizeModeIndex)) {
        UpdateExtraOptions();
    }
}

void JobConfig::SetUseCompression(bool value) {
    if (SetProperty(_useCompression, value, Property::UseCompression)) {
        UpdateExtraOptions();
    }
}

void JobConfig::SetUseBackupMode(bool value) {
    if (SetProperty(_useBackupMode, value, Property::UseBackupMode)) {
        UpdateExtraOptions();
    }
}

// The cron text is derived before the visibility notices go out, so their handlers already read
// the text that belongs to the new type.
void JobConfig::SetScheduleTypeIndex(int value) {
    if (SetProperty(_scheduleTypeIndex, value, Property::ScheduleTypeIndex)) {
        UpdateCronExpression();
        NotifyScheduleVisibility();
    }
}

void JobConfig::SetScheduleHour(int value) {
    if (SetProperty(_scheduleHour, value, Property::ScheduleHour)) {
        UpdateCronExpression();
    }
}

void JobConfig::SetScheduleMinute(int value) {
    if (SetProperty(_scheduleMinute, value, Property::ScheduleMinute)) {
        UpdateCronExpression();
    }
}

void JobConfig::SetScheduleDayOfWeek(int value) {
    if (SetProperty(_scheduleDayOfWeek, value, Property::ScheduleDayOfWeek)) {
        UpdateCronExpression();
    }
}

void JobConfig::SetScheduleDayOfMonth(int value) {
    if (SetProperty(_scheduleDayOfMonth, value, Property::ScheduleDayOfMonth)) {
        UpdateCronExpression();
    }
}

void JobConfig::SetNextRunTime(const std::optional<QDateTime>& value) {
    SetProperty(_nextRunTime, ToLocal(value), Property::NextRunTime);
}

void JobConfig::SetIsScheduleUnusable(bool value) {
    SetProperty(_isScheduleUnusable, value, Property::IsScheduleUnusable);
}

void JobConfig::SetAttentionReason(const QString& value) {
    SetProperty(_attentionReason, value, Property::AttentionReason);
}

void JobConfig::UpdateExtraOptions() {
    if (_isSuppressingUpdates || _backupModeIndex == kCustomBackupMode) {
        return;
    }
    // The order has to match kDefaultExtraOptions, or setting a preset and setting it back would
    // give a different text from a new job's. For example, mode 1, attributes 0, threads 3 and
    // compression give "/E /COPY:DAT /DCOPY:DAT /COMPRESS " followed by the fixed tail.
    QStringList items{CopyModeSwitches(_backupModeIndex), AttributeSwitches(_optimizeModeIndex)};
    if (_threadModeIndex != kSingleThreadMode) {
        items.append(ThreadSwitch(_threadModeIndex));
    }
    if (_useCompression) {
        items.append(QStringLiteral("/COMPRESS"));
    }
    if (_useBackupMode) {
        items.append(QStringLiteral("/ZB"));
    }
    items.append(kFixedOptionsTail);
    SetExtraOptions(items.join(u' '));
}

void JobConfig::UpdateCronExpression() {
    if (_isSuppressingUpdates) {
        return;
    }
    const QString minute = QString::number(_scheduleMinute);
    const QString hour = QString::number(_scheduleHour);
    QString cron;
    // The fields are minute, hour, day of month, month and day of week. With minute 30, hour 4,
    // weekday 1 and month day 15, type 0 gives "30 4 * * *", type 1 "30 * * * *", type 2 "30 4 * *
    // 1" and type 3 "30 4 15 * *".
    switch (_scheduleTypeIndex) {
    case 0:
        cron = minute % u' ' % hour % u" * * *";
        break;
    case 1:
        cron = minute % u" * * * *";
        break;
    case 2:
        cron = minute % u' ' % hour % u" * * " % QString::number(_scheduleDayOfWeek);
        break;
    case 3:
        cron = minute % u' ' % hour % u' ' % QString::number(_scheduleDayOfMonth) % u" * *";
        break;
    // Type 4 and unknown types keep the text already stored, so a custom expression starts from
    // the last derived one.
    default:
        return;
    }
    SetCronExpression(cron);
}

void JobConfig::NotifyScheduleVisibility() {
    RaisePropertyChanged(Property::IsDailySchedule);
    RaisePropertyChanged(Property::IsHourlySchedule);
    RaisePropertyChanged(Property::IsWeeklySchedule);
    RaisePropertyChanged(Property::IsMonthlySchedule);
    RaisePropertyChanged(Property::IsCustomSchedule);
}

std::unique_ptr<JobConfig> JobConfig::Clone() const {
    auto clone = std::make_unique<JobConfig>();
    // The new object has already drawn an id of its own, and CopyFrom leaves ids alone, so the id
    // must be set separately.
    clone->SetId(_id);
    clone->CopyFrom(*this);
    return clone;
}

void JobConfig::CopyFrom(const JobConfig& other) {
    CopyValuesFrom(other, true);
}

void JobConfig::CopyEditableFrom(const JobConfig& other) {
    CopyValuesFrom(other, false);
}

// The texts are copied before the presets, so without the suppression a later preset or schedule
// setter would derive them anew and lose a hand-written text. Setters still announce changes one
// by one, so a handler called on the way can see a mix of old and new values.
void JobConfig::CopyValuesFrom(const JobConfig& other, bool withRunState) {
    {
        // Restored on every exit, also when a change handler throws.
        const QScopedValueRollback suppress(_isSuppressingUpdates, true);
        SetName(other._name);
        SetSourcePath(other._sourcePath);
        SetDestinationPath(other._destinationPath);
        SetExtraOptions(other._extraOptions);
        SetCronExpression(other._cronExpression);
        SetIsEnabled(other._isEnabled);
        SetBackupModeIndex(other._backupModeIndex);
        SetThreadModeIndex(other._threadModeIndex);
        SetOptimizeModeIndex(other._optimizeModeIndex);
        SetUseCompression(other._useCompression);
        SetUseBackupMode(other._useBackupMode);
        SetScheduleTypeIndex(other._scheduleTypeIndex);
        SetScheduleHour(other._scheduleHour);
        SetScheduleMinute(other._scheduleMinute);
        SetScheduleDayOfWeek(other._scheduleDayOfWeek);
        SetScheduleDayOfMonth(other._scheduleDayOfMonth);
        if (withRunState) {
            SetStatus(other._status);
            SetLastRun(other._lastRun);
            SetScheduleSavedAt(other._scheduleSavedAt);
        }
    }
    // Runs after the suppression has ended and whether or not the type changed, so views bound to
    // the five schedule flags read them again once all values are in place.
    NotifyScheduleVisibility();
}
