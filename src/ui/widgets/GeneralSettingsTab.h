#pragma once

#include <QPointer>
#include <QWidget>

class AppSettings;
class MainWindowViewModel;
class NumberField;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings tab: start-up, sleep, missed runs and desktop notifications, the log size, the Slack
// and ntfy channels with the topic's QR codes, and the buttons that save the settings and try the
// channels.
class GeneralSettingsTab : public QWidget {
    Q_OBJECT

public:
    explicit GeneralSettingsTab(MainWindowViewModel* viewModel, QWidget* parent = nullptr);

    QCheckBox* AutoStartCheck() const { return _autoStart; }
    QCheckBox* PreventSleepCheck() const { return _preventSleep; }
    QCheckBox* RunMissedOnStartCheck() const { return _runMissedOnStart; }
    // Failures only, every run, off: the entries in the order of the settings' mode index.
    QComboBox* DesktopNotificationsList() const { return _desktopNotifications; }
    NumberField* MaxLogCountField() const { return _maxLogCount; }
    QCheckBox* UseSlackCheck() const { return _useSlack; }
    QLineEdit* WebhookField() const { return _webhook; }
    QPushButton* RevealWebhookButton() const { return _revealWebhook; }
    QCheckBox* UseNtfyCheck() const { return _useNtfy; }
    QLineEdit* TopicField() const { return _topic; }
    QPushButton* OpenBrowserButton() const { return _openBrowser; }
    QWidget* QrPanel() const { return _qrPanel; }
    QLabel* DeepLinkImage() const { return _deepLinkImage; }
    QLabel* WebLinkImage() const { return _webLinkImage; }
    QPushButton* SaveButton() const { return _save; }
    QPushButton* TestNotificationButton() const { return _testNotification; }

private:
    QWidget* BuildQrPanel(QWidget* parent);
    void SetSettings(AppSettings* settings);
    void RefreshSettings();
    void RefreshQrCodes();

    MainWindowViewModel* _viewModel;
    QPointer<AppSettings> _settings;
    QCheckBox* _autoStart = nullptr;
    QCheckBox* _preventSleep = nullptr;
    QCheckBox* _runMissedOnStart = nullptr;
    QComboBox* _desktopNotifications = nullptr;
    NumberField* _maxLogCount = nullptr;
    QCheckBox* _useSlack = nullptr;
    QLineEdit* _webhook = nullptr;
    QPushButton* _revealWebhook = nullptr;
    QCheckBox* _useNtfy = nullptr;
    QLineEdit* _topic = nullptr;
    QPushButton* _openBrowser = nullptr;
    QWidget* _qrPanel = nullptr;
    QLabel* _deepLinkImage = nullptr;
    QLabel* _webLinkImage = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _testNotification = nullptr;
};
