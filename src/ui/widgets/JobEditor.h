#pragma once

#include "core/model/JobConfig.h"
#include "core/model/ScheduleType.h"
#include "ui/widgets/FormBinding.h"

#include <QWidget>
#include <array>

class CollapsibleSection;
class MainWindowViewModel;
class NumberField;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The editor of the selected job. It always shows the controller's working copy and writes
// every change straight back to it; the listed job changes only when the user saves.
class JobEditor : public QWidget {
    Q_OBJECT

public:
    explicit JobEditor(MainWindowViewModel* viewModel, QWidget* parent = nullptr);

    QLineEdit* NameField() const { return _name; }
    QLineEdit* SourceField() const { return _source; }
    QLineEdit* DestinationField() const { return _destination; }
    QPushButton* BrowseSourceButton() const { return _browseSource; }
    QPushButton* BrowseDestinationButton() const { return _browseDestination; }
    QComboBox* BackupModeList() const { return _backupMode; }
    QComboBox* OptimizeModeList() const { return _optimizeMode; }
    QComboBox* ThreadModeList() const { return _threadMode; }
    QCheckBox* CompressionCheck() const { return _useCompression; }
    QCheckBox* BackupModeCheck() const { return _useBackupMode; }
    CollapsibleSection* OptionsSection() const { return _optionsSection; }
    QPlainTextEdit* ExtraOptionsField() const { return _extraOptions; }
    QPushButton* CopyCommandButton() const { return _copyCommand; }
    QComboBox* ScheduleTypeList() const { return _scheduleType; }
    // The fields of a schedule type, shown while the working copy has that type; none for
    // Custom, whose cron text has a field of its own.
    QWidget* Group(ScheduleType type) const;
    // The hour and minute fields of each type that has them; the same values in all.
    NumberField* HourField(ScheduleType type) const;
    NumberField* MinuteField(ScheduleType type) const;
    NumberField* DayOfMonthField() const { return _dayOfMonth; }
    QComboBox* DayOfWeekList() const { return _dayOfWeek; }
    CollapsibleSection* CronSection() const { return _cronSection; }
    QLineEdit* CronField() const { return _cron; }
    // Why the cron text cannot be used; hidden while it can.
    QLabel* CronErrorLabel() const { return _cronError; }
    QCheckBox* EnableScheduleCheck() const { return _isEnabled; }
    QPushButton* RunNowButton() const { return _runNow; }
    QPushButton* CancelExecutionButton() const { return _cancelExecution; }
    QPushButton* DiscardButton() const { return _discard; }
    QPushButton* SaveButton() const { return _save; }

private:
    void BuildSchedule(class QVBoxLayout* layout);
    QWidget* BuildScheduleGroup(ScheduleType type, QWidget* parent);
    void SetJob(JobConfig* job);
    void Refresh(JobConfig::Property property);
    void ShowCronError();
    void RefreshAll();

    // Every type but Custom has a group of fields, at its own value.
    static constexpr size_t GroupCount = static_cast<size_t>(ScheduleType::Custom);

    MainWindowViewModel* _viewModel;
    // Writes into the working copy.
    FormBinding<JobConfig> _form{this};

    QLineEdit* _name = nullptr;
    QLineEdit* _source = nullptr;
    QPushButton* _browseSource = nullptr;
    QLineEdit* _destination = nullptr;
    QPushButton* _browseDestination = nullptr;
    QComboBox* _backupMode = nullptr;
    QComboBox* _optimizeMode = nullptr;
    QComboBox* _threadMode = nullptr;
    QCheckBox* _useCompression = nullptr;
    QCheckBox* _useBackupMode = nullptr;
    CollapsibleSection* _optionsSection = nullptr;
    QPlainTextEdit* _extraOptions = nullptr;
    QPushButton* _copyCommand = nullptr;
    QComboBox* _scheduleType = nullptr;
    std::array<QWidget*, GroupCount> _groups{};
    std::array<NumberField*, GroupCount> _hours{};
    std::array<NumberField*, GroupCount> _minutes{};
    QComboBox* _dayOfWeek = nullptr;
    NumberField* _dayOfMonth = nullptr;
    CollapsibleSection* _cronSection = nullptr;
    QLineEdit* _cron = nullptr;
    QLabel* _cronError = nullptr;
    QCheckBox* _isEnabled = nullptr;
    QPushButton* _runNow = nullptr;
    QPushButton* _cancelExecution = nullptr;
    QPushButton* _discard = nullptr;
    QPushButton* _save = nullptr;
};
