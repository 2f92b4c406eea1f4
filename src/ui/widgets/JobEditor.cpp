/*
 * Builds the form for one job and ties each control to the JobConfig being edited, which the view
 * model supplies and may replace or withdraw. An edit goes from the control's signal through a
 * setter into the current job; a change in the job comes back as a property name, which Refresh
 * turns into an update of the matching control. Showing a value must not count as an edit, so the
 * Show helpers either block signals or serve fields that report only typing. The constructor
 * builds the controls, connects them, and calls SetJob last, since that fills them all.
 */
#include "ui/widgets/JobEditor.h"

#include "core/text/AppStrings.h"
#include "ui/viewmodel/AsyncCommand.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/CollapsibleSection.h"
#include "ui/widgets/CommandBinding.h"
#include "ui/widgets/Look.h"
#include "ui/widgets/NumberField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>

using Property = JobConfig::Property;

namespace {
constexpr int NumberFieldMinimumWidth = 70;

// The new layout belongs to the parent layout once added, so callers may keep filling it through
// the returned pointer without owning it.
QVBoxLayout* AddStack(QVBoxLayout* parent, int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    parent->addLayout(stack);
    return stack;
}

// The position of an entry is the index that the form writes into the job and reads back. Adding
// the first entry moves the index from -1 to 0 and emits a signal, so lists are filled before they
// are connected.
QComboBox* NewList(QWidget* parent, std::initializer_list<QString> entries) {
    auto* list = new QComboBox(parent);
    for (const QString& entry : entries) {
        list->addItem(entry);
    }
    return list;
}

// Sets the text only when it differs, so that the caret and the undo history of a field the
// user is typing in stay where they are.
void ShowText(QLineEdit* field, const QString& text) {
    if (field->text() != text) {
        field->setText(text);
    }
}

// currentIndexChanged also fires for changes made by code; the blocker keeps a shown index from
// being written back into the job.
void ShowIndex(QComboBox* list, int index) {
    const QSignalBlocker blocker(list);
    list->setCurrentIndex(index);
}

void ShowChecked(QCheckBox* box, bool checked) {
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}
} // namespace

// The view model must not be null, as its commands and signals are used without a check. The job
// being edited may be null.
JobEditor::JobEditor(MainWindowViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , _viewModel(viewModel) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 15, 0);
    layout->setSpacing(12);

    auto* heading = Look::BoldLabel(AppStrings::HeaderJobDetails(), this);
    Look::SetPixelSize(heading, 18);
    layout->addWidget(heading);

    QVBoxLayout* nameStack = AddStack(layout, 4);
    nameStack->addWidget(Look::Label(AppStrings::LblJobName(), this));
    _name = new QLineEdit(this);
    nameStack->addWidget(_name);

    // The field and button parameters are references to member pointers, so each call both lays
    // out a row and assigns the members. The stretch of 1 gives the spare width to the path and
    // leaves the button at its own size.
    const auto addFolderRow = [this, layout](const QString& caption, QLineEdit*& field,
                                             QPushButton*& browse) {
        QVBoxLayout* stack = AddStack(layout, 4);
        stack->addWidget(Look::Label(caption, this));
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        field = new QLineEdit(this);
        browse = new QPushButton(AppStrings::BtnBrowse(), this);
        row->addWidget(field, 1);
        row->addWidget(browse);
        stack->addLayout(row);
    };
    addFolderRow(AppStrings::LblSourceFolder(), _source, _browseSource);
    addFolderRow(AppStrings::LblDestFolder(), _destination, _browseDestination);

    QVBoxLayout* presets = AddStack(layout, 4);
    auto* backupLabel = Look::BoldLabel(AppStrings::LblBackupMode(), this);
    backupLabel->setContentsMargins(0, 5, 0, 2);
    presets->addWidget(backupLabel);
    // The order is the meaning of BackupModeIndex: 0 is mirror, 1 safe add, 2 update and 3 custom.
    // Moving an entry would change what an index already in a job stands for; the same holds for
    // the lists below.
    _backupMode = NewList(this, {AppStrings::OptModeMirror(), AppStrings::OptModeSafeAdd(),
                                 AppStrings::OptModeUpdate(), AppStrings::OptModeCustom()});
    presets->addWidget(_backupMode);
    auto* optimizeLabel = Look::BoldLabel(AppStrings::LblOptimizeEnv(), this);
    optimizeLabel->setContentsMargins(0, 8, 0, 2);
    presets->addWidget(optimizeLabel);
    _optimizeMode = NewList(
        this, {AppStrings::OptEnvStandard(), AppStrings::OptEnvNas(), AppStrings::OptEnvFull()});
    presets->addWidget(_optimizeMode);
    auto* threadLabel = Look::BoldLabel(AppStrings::LblThreadMode(), this);
    threadLabel->setContentsMargins(0, 8, 0, 2);
    presets->addWidget(threadLabel);
    _threadMode = NewList(this, {AppStrings::OptThreadStandard(), AppStrings::OptThreadFast(),
                                 AppStrings::OptThreadUltra(), AppStrings::OptThreadSingle()});
    presets->addWidget(_threadMode);
    _useCompression = new QCheckBox(AppStrings::ChkSmbCompress(), this);
    presets->addSpacing(4);
    presets->addWidget(_useCompression);
    _useBackupMode = new QCheckBox(AppStrings::ChkBackupMode(), this);
    presets->addWidget(_useBackupMode);

    _optionsSection = new CollapsibleSection(AppStrings::HeaderRobocopyOptions(), this);
    _extraOptions = new QPlainTextEdit(_optionsSection);
    _extraOptions->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard does not
    // get stuck in the box.
    _extraOptions->setTabChangesFocus(true);
    _extraOptions->setMinimumHeight(60);
    _extraOptions->setMaximumHeight(120);
    // Adding to the content layout also moves the widget under the section's content, which is why
    // folding the section hides it.
    _optionsSection->ContentLayout()->addWidget(_extraOptions);
    _copyCommand = new QPushButton(AppStrings::BtnCopyClipboard(), _optionsSection);
    _optionsSection->ContentLayout()->addWidget(_copyCommand, 0, Qt::AlignLeft);
    layout->addWidget(_optionsSection);

    auto* scheduleLabel = Look::BoldLabel(AppStrings::LblAutoSchedule(), this);
    scheduleLabel->setContentsMargins(0, 5, 0, 0);
    layout->addWidget(scheduleLabel);
    // Creates the schedule controls, so it has to come before the connections below, which use
    // them.
    BuildSchedule(layout);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 3, 0, 0);
    buttons->setSpacing(10);
    _runNow = new QPushButton(AppStrings::BtnRunNow(), this);
    Look::MakeAccent(_runNow);
    _cancelExecution = new QPushButton(AppStrings::BtnCancelExec(), this);
    Look::SetTextColour(_cancelExecution, Look::RedText);
    _discard = new QPushButton(AppStrings::BtnDiscard(), this);
    _save = new QPushButton(AppStrings::BtnSaveJob(), this);
    for (QPushButton* button : {_runNow, _cancelExecution, _discard, _save}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    CommandBinding::Bind(_copyCommand, _viewModel->CopyCommandToClipboardCommand());
    CommandBinding::Bind(_discard, _viewModel->CancelEditJobCommand());
    CommandBinding::Bind(_save, _viewModel->SaveJobCommand());

    // Turns a setter into a slot that looks up the current job when the signal arrives. The
    // connections are therefore made once and survive a change of job, and an edit made while
    // there is no job is dropped.
    const auto edit = [this](auto apply) {
        return [this, apply](const auto& value) {
            if (_job) {
                std::invoke(apply, _job.data(), value);
            }
        };
    };
    // textEdited reports typing but not setText, so ShowText can fill these fields without a
    // blocker.
    connect(_name, &QLineEdit::textEdited, this, edit(&JobConfig::SetName));
    connect(_source, &QLineEdit::textEdited, this, edit(&JobConfig::SetSourcePath));
    connect(_destination, &QLineEdit::textEdited, this, edit(&JobConfig::SetDestinationPath));
    connect(_backupMode, &QComboBox::currentIndexChanged, this,
            edit(&JobConfig::SetBackupModeIndex));
    connect(_optimizeMode, &QComboBox::currentIndexChanged, this,
            edit(&JobConfig::SetOptimizeModeIndex));
    connect(_threadMode, &QComboBox::currentIndexChanged, this,
            edit(&JobConfig::SetThreadModeIndex));
    connect(_useCompression, &QCheckBox::toggled, this, edit(&JobConfig::SetUseCompression));
    connect(_useBackupMode, &QCheckBox::toggled, this, edit(&JobConfig::SetUseBackupMode));
    // textChanged carries no text and also fires for changes made by code, so the text is fetched
    // here and Refresh blocks the signal while it fills the box.
    connect(_extraOptions, &QPlainTextEdit::textChanged, this, [this] {
        if (_job) {
            _job->SetExtraOptions(_extraOptions->toPlainText());
        }
    });
    connect(_scheduleType, &QComboBox::currentIndexChanged, this,
            edit(&JobConfig::SetScheduleTypeIndex));
    connect(_dayOfWeek, &QComboBox::currentIndexChanged, this,
            edit(&JobConfig::SetScheduleDayOfWeek));
    // The hourly group has no hour field, so its slot is null and must be skipped. Each group has
    // a minute field, so the loop below needs no check.
    for (NumberField* field : _hours) {
        if (field) {
            connect(field, &NumberField::EffectiveValueEdited, this,
                    edit(&JobConfig::SetScheduleHour));
        }
    }
    for (NumberField* field : _minutes) {
        connect(field, &NumberField::EffectiveValueEdited, this,
                edit(&JobConfig::SetScheduleMinute));
    }
    connect(_dayOfMonth, &NumberField::EffectiveValueEdited, this,
            edit(&JobConfig::SetScheduleDayOfMonth));
    connect(_cron, &QLineEdit::textEdited, this, edit(&JobConfig::SetCronExpression));
    connect(_isEnabled, &QCheckBox::toggled, this, edit(&JobConfig::SetIsEnabled));

    connect(_viewModel, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
        // An unknown name gives an empty optional, which equals neither property, so it is
        // ignored.
        const auto property = ObservableObject::PropertyNamed<MainWindowViewModel::Property>(name);
        if (property == MainWindowViewModel::Property::EditingJob) {
            SetJob(_viewModel->EditingJob());
        } else if (property == MainWindowViewModel::Property::EditingCronError) {
            ShowCronError();
        }
    });
    SetJob(_viewModel->EditingJob());
}

// Creates the input groups for all schedule types at once, side by side in one row; Refresh later
// shows or hides each by the job's flags. The custom type has no group and uses the cron section.
void JobEditor::BuildSchedule(QVBoxLayout* layout) {
    QVBoxLayout* stack = AddStack(layout, 8);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    _scheduleType = NewList(this, {AppStrings::OptFreqDaily(), AppStrings::OptFreqHourly(),
                                   AppStrings::OptFreqWeekly(), AppStrings::OptFreqMonthly(),
                                   AppStrings::OptFreqCustom()});
    _scheduleType->setMinimumWidth(150);
    row->addWidget(_scheduleType);
    row->addSpacing(15);
    for (size_t group = 0; group < _groups.size(); ++group) {
        // The slot number doubles as the enum value, so _groups, _hours and _minutes are all
        // indexed by ScheduleGroup.
        _groups[group] = BuildScheduleGroup(static_cast<ScheduleGroup>(group), this);
        row->addWidget(_groups[group], 0, Qt::AlignVCenter);
    }
    row->addStretch();
    stack->addLayout(row);

    _cronSection = new CollapsibleSection(AppStrings::HeaderCronOptions(), this);
    _cron = new QLineEdit(_cronSection);
    _cronSection->ContentLayout()->addWidget(_cron);
    _cronError = Look::Label(QString(), _cronSection);
    _cronError->setWordWrap(true);
    Look::SetTextColour(_cronError, Look::RedText);
    _cronSection->ContentLayout()->addWidget(_cronError);
    // Shows the state at start, as the view model's signal tells only of later changes. The label
    // must exist by now.
    ShowCronError();
    stack->addWidget(_cronSection);

    _isEnabled = new QCheckBox(AppStrings::ChkEnableSchedule(), this);
    stack->addWidget(_isEnabled);
}

// Builds one group's widget and stores its fields in the slot of that group. The label and number
// helpers append to the row, so the order of calls in a case is the order on screen from left to
// right.
QWidget* JobEditor::BuildScheduleGroup(ScheduleGroup group, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const size_t slot = static_cast<size_t>(group);
    const auto label = [&](const QString& text) { row->addWidget(Look::Label(text, widget)); };
    // The arguments are the lowest and highest value, the value for an empty field, and the
    // digits. An hour is 0 to 23 with 0 for empty, a day of the month 1 to 31 with 1 for empty.
    const auto number = [&](int minimum, int maximum, int emptyValue, int digits) {
        auto* field = new NumberField(minimum, maximum, emptyValue, digits, widget);
        field->setMinimumWidth(NumberFieldMinimumWidth);
        row->addWidget(field);
        return field;
    };
    const auto hourAndMinute = [&] {
        _hours[slot] = number(0, 23, 0, 2);
        label(AppStrings::LblHour());
        _minutes[slot] = number(0, 59, 0, 2);
        label(AppStrings::LblMinute());
    };
    switch (group) {
    case ScheduleGroup::Daily:
        label(AppStrings::LblExecTime());
        hourAndMinute();
        break;
    case ScheduleGroup::Hourly:
        _minutes[slot] = number(0, 59, 0, 2);
        label(AppStrings::LblRunAtMinute());
        break;
    case ScheduleGroup::Weekly:
        // Sunday comes first, so the index written as ScheduleDayOfWeek runs from 0 for Sunday to
        // 6 for Saturday; picking Wednesday writes 3.
        _dayOfWeek = NewList(widget, {AppStrings::LblSunday(), AppStrings::LblMonday(),
                                      AppStrings::LblTuesday(), AppStrings::LblWednesday(),
                                      AppStrings::LblThursday(), AppStrings::LblFriday(),
                                      AppStrings::LblSaturday()});
        _dayOfWeek->setMinimumWidth(110);
        row->addWidget(_dayOfWeek);
        label(AppStrings::LblAt());
        hourAndMinute();
        break;
    case ScheduleGroup::Monthly:
        label(AppStrings::LblEveryMonthOn());
        _dayOfMonth = number(1, 31, 1, 1);
        label(AppStrings::LblDay());
        hourAndMinute();
        break;
    // Count is no group: it fills no slot, and the case is there to complete the switch.
    case ScheduleGroup::Count:
        break;
    }
    return widget;
}

// An empty reason means there is no error, and the label is hidden so that it takes no room in the
// section.
void JobEditor::ShowCronError() {
    const QString& reason = _viewModel->EditingCronError();
    _cronError->setText(reason);
    _cronError->setVisible(!reason.isEmpty());
}

// Returns null for the hourly group, which runs at a minute only. The group must be one of the
// four real ones, as the index is not checked.
NumberField* JobEditor::HourField(ScheduleGroup group) const {
    return _hours[static_cast<size_t>(group)];
}

NumberField* JobEditor::MinuteField(ScheduleGroup group) const {
    return _minutes[static_cast<size_t>(group)];
}

// Moves the form to another job, or to none when null. The old job's connections go first, so that
// its later changes no longer reach the controls and setting the same job twice does not connect
// it twice. RefreshAll then replaces the values of the previous job.
void JobEditor::SetJob(JobConfig* job) {
    if (_job) {
        disconnect(_job, nullptr, this, nullptr);
    }
    _job = job;
    if (_job) {
        connect(_job, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
            // Names that match no property of the job are ignored, and a known one updates just
            // its own control.
            if (const auto property = ObservableObject::PropertyNamed<Property>(name)) {
                Refresh(*property);
            }
        });
    }
    RefreshAll();
}

// Without a job the controls keep what they last showed.
void JobEditor::RefreshAll() {
    if (!_job) {
        return;
    }
    // Walks the enum by number, which relies on its values running without gaps from 0.
    // NextRunTime is the last one visited, so a property with a control must not be placed after
    // it.
    for (int property = 0; property <= static_cast<int>(Property::NextRunTime); ++property) {
        Refresh(static_cast<Property>(property));
    }
}

// Copies one property from the job into its control. There must be a job, as the pointer is used
// without a check: RefreshAll tests it first, and the signal handler is connected only while a job
// is set.
void JobEditor::Refresh(Property property) {
    const JobConfig* job = _job;
    switch (property) {
    case Property::Name:
        ShowText(_name, job->Name());
        break;
    case Property::SourcePath:
        ShowText(_source, job->SourcePath());
        break;
    case Property::DestinationPath:
        ShowText(_destination, job->DestinationPath());
        break;
    case Property::ExtraOptions:
        // setPlainText resets the caret and the undo history, so an equal text is left alone. The
        // blocker silences the box's own textChanged, which would otherwise write the text back
        // into the job.
        if (_extraOptions->toPlainText() != job->ExtraOptions()) {
            const QSignalBlocker blocker(_extraOptions);
            _extraOptions->setPlainText(job->ExtraOptions());
        }
        break;
    case Property::CronExpression:
        ShowText(_cron, job->CronExpression());
        break;
    case Property::IsEnabled:
        ShowChecked(_isEnabled, job->IsEnabled());
        break;
    case Property::BackupModeIndex:
        ShowIndex(_backupMode, job->BackupModeIndex());
        break;
    case Property::ThreadModeIndex:
        ShowIndex(_threadMode, job->ThreadModeIndex());
        break;
    case Property::OptimizeModeIndex:
        ShowIndex(_optimizeMode, job->OptimizeModeIndex());
        break;
    case Property::UseCompression:
        ShowChecked(_useCompression, job->UseCompression());
        break;
    case Property::UseBackupMode:
        ShowChecked(_useBackupMode, job->UseBackupMode());
        break;
    case Property::ScheduleTypeIndex:
        ShowIndex(_scheduleType, job->ScheduleTypeIndex());
        break;
    // The daily, weekly and monthly groups each have an hour field for the same value. An hour of
    // 7 is put into all three, so the group shown after a change of type already has it.
    case Property::ScheduleHour:
        for (NumberField* field : _hours) {
            if (field) {
                field->SetEffectiveValue(job->ScheduleHour());
            }
        }
        break;
    case Property::ScheduleMinute:
        for (NumberField* field : _minutes) {
            field->SetEffectiveValue(job->ScheduleMinute());
        }
        break;
    case Property::ScheduleDayOfWeek:
        ShowIndex(_dayOfWeek, job->ScheduleDayOfWeek());
        break;
    case Property::ScheduleDayOfMonth:
        _dayOfMonth->SetEffectiveValue(job->ScheduleDayOfMonth());
        break;
    // The visibility of a group follows its own flag in the job and not the index of the type
    // list, so the form does not need to know which index means which type.
    case Property::IsDailySchedule:
        Group(ScheduleGroup::Daily)->setVisible(job->IsDailySchedule());
        break;
    case Property::IsHourlySchedule:
        Group(ScheduleGroup::Hourly)->setVisible(job->IsHourlySchedule());
        break;
    case Property::IsWeeklySchedule:
        Group(ScheduleGroup::Weekly)->setVisible(job->IsWeeklySchedule());
        break;
    case Property::IsMonthlySchedule:
        Group(ScheduleGroup::Monthly)->setVisible(job->IsMonthlySchedule());
        break;
    // These have no control in this form. Listing them by name instead of using a default lets a
    // compiler warning point out a property added later.
    case Property::LastRun:
    case Property::ScheduleSavedAt:
    case Property::Status:
    case Property::IsCustomSchedule:
    case Property::NextRunTime:
    case Property::IsScheduleUnusable:
    case Property::AttentionReason:
        break;
    }
}
