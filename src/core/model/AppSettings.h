#pragma once

#include "core/model/ObservableObject.h"

#include <QString>
#include <memory>

// The application's settings. The two secrets are held only in their encrypted text form.
class AppSettings : public ObservableObject {
    Q_OBJECT

public:
    static constexpr int DefaultMaxLogCount = 5000;

    // The properties whose changes are announced, by these names.
    enum class Property {
        UseSlack,
        EncryptedSlackWebhookUrl,
        UseNtfy,
        EncryptedNtfyTopic,
        MaxLogCount,
        PreventSleepAlways,
        UseMissedRunCatchUp,
        DesktopNotificationModeIndex,
    };
    Q_ENUM(Property)

    // The choices of DesktopNotificationModeIndex, by index.
    enum class DesktopNotificationMode {
        // When a job newly needs attention.
        FailuresOnly = 0,
        // Also when any run ends.
        EveryRun = 1,
        Off = 2,
    };
    Q_ENUM(DesktopNotificationMode)

    explicit AppSettings(QObject* parent = nullptr);

    bool UseSlack() const { return _useSlack; }
    void SetUseSlack(bool value);
    const QString& EncryptedSlackWebhookUrl() const { return _encryptedSlackWebhookUrl; }
    void SetEncryptedSlackWebhookUrl(const QString& value);
    bool UseNtfy() const { return _useNtfy; }
    void SetUseNtfy(bool value);
    const QString& EncryptedNtfyTopic() const { return _encryptedNtfyTopic; }
    void SetEncryptedNtfyTopic(const QString& value);
    int MaxLogCount() const { return _maxLogCount; }
    void SetMaxLogCount(int value);
    bool PreventSleepAlways() const { return _preventSleepAlways; }
    void SetPreventSleepAlways(bool value);
    // At start, run once each enabled job whose scheduled time passed while the app was not
    // running. Off by default, so that a stored settings.json without it changes nothing.
    bool UseMissedRunCatchUp() const { return _useMissedRunCatchUp; }
    void SetUseMissedRunCatchUp(bool value);
    // Which desktop notifications the tray shows, as the index of the settings tab's list (see
    // DesktopNotificationMode). FailuresOnly by default, so that a stored settings.json without
    // it announces failures.
    int DesktopNotificationModeIndex() const { return _desktopNotificationModeIndex; }
    void SetDesktopNotificationModeIndex(int value);
    // The mode in force: an index outside the list counts as the default.
    DesktopNotificationMode EffectiveDesktopNotificationMode() const;

    // The log cap in force: MaxLogCount, or the default when it is 0 or less.
    int EffectiveMaxLogCount() const;

    // A new record with the same values.
    std::unique_ptr<AppSettings> Clone() const;
    void CopyFrom(const AppSettings& other);

private:
    bool _useSlack = false;
    QString _encryptedSlackWebhookUrl;
    bool _useNtfy = false;
    QString _encryptedNtfyTopic;
    int _maxLogCount = DefaultMaxLogCount;
    bool _preventSleepAlways = true;
    bool _useMissedRunCatchUp = false;
    int _desktopNotificationModeIndex = static_cast<int>(DesktopNotificationMode::FailuresOnly);
};
