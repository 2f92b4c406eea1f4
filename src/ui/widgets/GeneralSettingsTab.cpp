/*
 * Builds the settings page and keeps its controls in step with two sources: the AppSettings
 * record, and the view model, which holds the auto-start flag, the raw webhook and topic texts and
 * the QR images. User edits go out through signal connections; changes come back through
 * PropertyChanged and end in the Show helpers, which keep a shown value from being written back as
 * an edit. The view model can replace the record, so edits look up _settings at the moment they
 * happen. The constructor makes the controls first, then the connections, and then fills in the
 * values.
 */
#include "ui/widgets/GeneralSettingsTab.h"

#include "core/model/AppSettings.h"
#include "core/text/AppStrings.h"
#include "ui/viewmodel/AsyncCommand.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/CommandBinding.h"
#include "ui/widgets/Look.h"
#include "ui/widgets/NumberField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::Literals::StringLiterals;
using ViewModelProperty = MainWindowViewModel::Property;

namespace {
constexpr int QrColumnWidth = 140;
constexpr int QrColumnGap = 20;
constexpr int QrImageSide = 90;

// toggled also fires for changes made by code, so without the blocker a value being shown would be
// written straight back as an edit.
void ShowChecked(QCheckBox* box, bool checked) {
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void ShowIndex(QComboBox* list, int index) {
    const QSignalBlocker blocker(list);
    list->setCurrentIndex(index);
}

// No blocker is needed here, because the fields are connected through textEdited, which setText
// does not emit. Skipping an equal text leaves the caret where the user has it.
void ShowText(QLineEdit* field, const QString& text) {
    if (field->text() != text) {
        field->setText(text);
    }
}

// A null image clears the label. Others are fitted into the square with their proportions kept:
// 180 by 90 becomes 90 by 45, which the label then centres.
void ShowImage(QLabel* label, const QImage& image) {
    label->setPixmap(image.isNull() ? QPixmap()
                                    : QPixmap::fromImage(image.scaled(QrImageSide, QrImageSide,
                                                                      Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation)));
}
} // namespace

// The view model must not be null: its commands, signals and values are used here without a check.
GeneralSettingsTab::GeneralSettingsTab(MainWindowViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , _viewModel(viewModel) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // Made without a parent because setWidget hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(10);

    // The margin comes on top of the stack's spacing of 10, so a hint with 5 leaves 15 below it
    // and one with 10 leaves 20.
    const auto hint = [&](const QString& text, int bottomMargin) {
        QLabel* label = Look::Hint(text, content);
        label->setContentsMargins(0, 0, 0, bottomMargin);
        stack->addWidget(label);
    };

    stack->addWidget(Look::BoldLabel(AppStrings::HeaderAppSettings(), content));
    _autoStart = new QCheckBox(AppStrings::ChkAutoStart(), content);
    stack->addWidget(_autoStart);
    hint(AppStrings::HintTrayResident(), 5);
    _preventSleep = new QCheckBox(AppStrings::ChkPreventSleep(), content);
    stack->addWidget(_preventSleep);
    hint(AppStrings::HintPreventSleep(), 5);
    _runMissedOnStart = new QCheckBox(AppStrings::ChkRunMissedOnStart(), content);
    stack->addWidget(_runMissedOnStart);
    hint(AppStrings::HintRunMissedOnStart(), 5);
    stack->addWidget(Look::Label(AppStrings::LblDesktopNotifications(), content));
    _desktopNotifications = new QComboBox(content);
    // Filled before the index signal is connected, since adding the first entry moves the index
    // from -1 to 0 and emits it.
    _desktopNotifications->addItems({AppStrings::OptDesktopNotifyFailures(),
                                     AppStrings::OptDesktopNotifyEveryRun(),
                                     AppStrings::OptDesktopNotifyOff()});
    stack->addWidget(_desktopNotifications, 0, Qt::AlignLeft);
    hint(AppStrings::HintDesktopNotifications(), 10);

    stack->addWidget(Look::BoldLabel(AppStrings::HeaderLogSettings(), content));
    stack->addWidget(Look::Label(AppStrings::LblMaxLogs(), content));
    _maxLogCount = new NumberField(100, 100000, AppSettings::DefaultMaxLogCount, 1, content);
    _maxLogCount->setSingleStep(500);
    _maxLogCount->setFixedWidth(150);
    stack->addWidget(_maxLogCount, 0, Qt::AlignLeft);
    hint(AppStrings::HintMaxLogs(), 10);

    stack->addWidget(Look::BoldLabel(AppStrings::HeaderSlack(), content));
    _useSlack = new QCheckBox(AppStrings::ChkUseSlack(), content);
    stack->addWidget(_useSlack);
    stack->addWidget(Look::Label(AppStrings::LblWebhookUrl(), content));
    auto* webhookRow = new QHBoxLayout;
    webhookRow->setSpacing(5);
    _webhook = new QLineEdit(content);
    // The address lets anyone post to the channel, so it stays hidden until asked for.
    _webhook->setEchoMode(QLineEdit::Password);
    _webhook->setPlaceholderText(u"https://hooks.slack.com/services/..."_s);
    _revealWebhook = new QPushButton(AppStrings::BtnRevealSecret(), content);
    _revealWebhook->setCheckable(true);
    webhookRow->addWidget(_webhook, 1);
    webhookRow->addWidget(_revealWebhook);
    stack->addLayout(webhookRow);

    auto* ntfyHeading = Look::BoldLabel(AppStrings::HeaderNtfy(), content);
    ntfyHeading->setContentsMargins(0, 15, 0, 0);
    stack->addWidget(ntfyHeading);
    _useNtfy = new QCheckBox(AppStrings::ChkUseNtfy(), content);
    stack->addWidget(_useNtfy);
    auto* ntfy = new QVBoxLayout;
    ntfy->setContentsMargins(0, 5, 0, 0);
    ntfy->setSpacing(5);
    ntfy->addWidget(Look::Label(AppStrings::LblTopicName(), content));
    _topic = new QLineEdit(content);
    Look::SetPixelSize(_topic, 21);
    ntfy->addWidget(_topic);
    _openBrowser = new QPushButton(AppStrings::BtnOpenBrowser(), content);
    ntfy->addSpacing(2);
    ntfy->addWidget(_openBrowser, 0, Qt::AlignLeft);
    QLabel* iosHint = Look::Hint(AppStrings::HintNtfyIos(), content);
    iosHint->setContentsMargins(0, 5, 0, 5);
    ntfy->addWidget(iosHint);
    _qrPanel = BuildQrPanel(content);
    ntfy->addSpacing(5);
    ntfy->addWidget(_qrPanel, 0, Qt::AlignLeft);
    stack->addLayout(ntfy);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 15, 0, 15);
    buttons->setSpacing(10);
    _save = new QPushButton(AppStrings::BtnSaveSettings(), content);
    _testNotification = new QPushButton(AppStrings::BtnTestNotify(), content);
    buttons->addWidget(_save);
    buttons->addWidget(_testNotification);
    buttons->addStretch();
    stack->addLayout(buttons);
    stack->addStretch();

    CommandBinding::Bind(_save, _viewModel->SaveSettingsCommand());
    CommandBinding::Bind(_openBrowser, _viewModel->OpenNtfyTopicWebCommand());
    CommandBinding::Bind(_testNotification, _viewModel->TestNotificationCommand());

    // Turns a setter into a slot. The record is looked up when the signal arrives, so the
    // connections below outlast a replaced record, and an edit made while there is none is
    // dropped. The setter is copied into the slot because the slot outlives this constructor.
    const auto edit = [this](auto apply) {
        return [this, apply](const auto& value) {
            if (_settings) {
                std::invoke(apply, _settings.data(), value);
            }
        };
    };
    // Auto-start goes to the view model instead of the record, so this box does not depend on
    // _settings being there.
    connect(_autoStart, &QCheckBox::toggled, _viewModel,
            &MainWindowViewModel::SetIsAutoStartEnabled);
    connect(_preventSleep, &QCheckBox::toggled, this, edit(&AppSettings::SetPreventSleepAlways));
    connect(_runMissedOnStart, &QCheckBox::toggled, this,
            edit(&AppSettings::SetUseMissedRunCatchUp));
    connect(_desktopNotifications, &QComboBox::currentIndexChanged, this,
            edit(&AppSettings::SetDesktopNotificationModeIndex));
    connect(_maxLogCount, &NumberField::EffectiveValueEdited, this,
            edit(&AppSettings::SetMaxLogCount));
    connect(_useSlack, &QCheckBox::toggled, this, edit(&AppSettings::SetUseSlack));
    connect(_useNtfy, &QCheckBox::toggled, this, edit(&AppSettings::SetUseNtfy));
    connect(_webhook, &QLineEdit::textEdited, _viewModel,
            &MainWindowViewModel::SetRawSlackWebhookUrl);
    connect(_topic, &QLineEdit::textEdited, _viewModel, &MainWindowViewModel::SetRawNtfyTopic);
    // Only the display changes; the text stays as it is and no edit is reported.
    connect(_revealWebhook, &QPushButton::toggled, _webhook, [this](bool reveal) {
        _webhook->setEchoMode(reveal ? QLineEdit::Normal : QLineEdit::Password);
    });

    connect(_viewModel, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
        // A name that matches no property is mapped to StatusMessage, which has no case here and
        // so ends in the default. Giving StatusMessage a case would make unknown names land there
        // too.
        switch (ObservableObject::PropertyNamed<ViewModelProperty>(name).value_or(
            ViewModelProperty::StatusMessage)) {
        case ViewModelProperty::Settings:
            SetSettings(_viewModel->Settings());
            break;
        case ViewModelProperty::RawSlackWebhookUrl:
            ShowText(_webhook, _viewModel->RawSlackWebhookUrl());
            break;
        case ViewModelProperty::RawNtfyTopic:
            ShowText(_topic, _viewModel->RawNtfyTopic());
            break;
        case ViewModelProperty::IsAutoStartEnabled:
            ShowChecked(_autoStart, _viewModel->IsAutoStartEnabled());
            break;
        case ViewModelProperty::NtfyDeepLinkQrCodeImage:
        case ViewModelProperty::NtfyWebLinkQrCodeImage:
            RefreshQrCodes();
            break;
        default:
            break;
        }
    });
    // PropertyChanged reports only later changes, so the starting values are fetched once by hand.
    // This must come after all the controls exist.
    SetSettings(_viewModel->Settings());
    ShowChecked(_autoStart, _viewModel->IsAutoStartEnabled());
    ShowText(_webhook, _viewModel->RawSlackWebhookUrl());
    ShowText(_topic, _viewModel->RawNtfyTopic());
    RefreshQrCodes();
}

// Puts both captions in row 0 and both images in row 1 of one grid, so the images line up even
// when one caption wraps to more lines. It also assigns _deepLinkImage and _webLinkImage, so it
// has to run before RefreshQrCodes.
QWidget* GeneralSettingsTab::BuildQrPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(QrColumnGap);
    grid->setVerticalSpacing(5);
    // The image parameter is a reference to a member pointer, which is how the new label reaches
    // the class.
    const auto column = [&](int index, const QString& caption, QLabel*& image) {
        QLabel* label = Look::Label(caption, panel);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        label->setWordWrap(true);
        label->setFixedWidth(QrColumnWidth);
        Look::SetPixelSize(label, 11);
        Look::SetTextColour(label, Look::GreyText);
        grid->addWidget(label, 0, index);
        auto* frame = new QFrame(panel);
        frame->setObjectName(u"QrFrame"_s);
        // The selector by object name keeps the style on the frame and off the label inside it.
        // With 5 of margin on each side of the 90 wide image, the frame is 100 wide, centred in a
        // column of 140.
        frame->setStyleSheet(u"#QrFrame { background: #FFFFFF; border-radius: 5px; }"_s);
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(5, 5, 5, 5);
        image = new QLabel(frame);
        image->setFixedSize(QrImageSide, QrImageSide);
        image->setAlignment(Qt::AlignCenter);
        frameLayout->addWidget(image);
        grid->addWidget(frame, 1, index, Qt::AlignHCenter);
        grid->setColumnMinimumWidth(index, QrColumnWidth);
    };
    column(0, AppStrings::LblQrAndroid(), _deepLinkImage);
    column(1, AppStrings::LblQrBrowser(), _webLinkImage);
    return panel;
}

// Moves the page to another record, or to none. Dropping the old connections first stops a
// replaced record from refreshing the page, and keeps the connection single if the same record is
// set again. A record that was destroyed has already cleared the QPointer, and Qt has removed its
// connections.
void GeneralSettingsTab::SetSettings(AppSettings* settings) {
    if (_settings) {
        disconnect(_settings, nullptr, this, nullptr);
    }
    _settings = settings;
    if (_settings) {
        connect(_settings, &ObservableObject::PropertyChanged, this,
                &GeneralSettingsTab::RefreshSettings);
    }
    RefreshSettings();
}

// Runs for a change of any property and shows the whole record again, so a new setting needs only
// a line here and no case of its own. Without a record the controls keep what they last showed.
void GeneralSettingsTab::RefreshSettings() {
    if (!_settings) {
        return;
    }
    ShowChecked(_preventSleep, _settings->PreventSleepAlways());
    ShowChecked(_runMissedOnStart, _settings->UseMissedRunCatchUp());
    // A stored index outside the list shows the mode in force.
    ShowIndex(_desktopNotifications,
              static_cast<int>(_settings->EffectiveDesktopNotificationMode()));
    ShowChecked(_useSlack, _settings->UseSlack());
    ShowChecked(_useNtfy, _settings->UseNtfy());
    _maxLogCount->SetEffectiveValue(_settings->MaxLogCount());
}

void GeneralSettingsTab::RefreshQrCodes() {
    ShowImage(_deepLinkImage, _viewModel->NtfyDeepLinkQrCodeImage());
    ShowImage(_webLinkImage, _viewModel->NtfyWebLinkQrCodeImage());
    // The deep link image alone decides whether the panel shows; without it both columns are
    // hidden.
    _qrPanel->setVisible(!_viewModel->NtfyDeepLinkQrCodeImage().isNull());
}
