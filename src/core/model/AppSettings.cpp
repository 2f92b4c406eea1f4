/*
 * Holds the settings as raw values, each changed through a setter that passes the field, the new
 * value and its Property name to the shared SetProperty. Numbers are stored unchecked, and the
 * Effective methods map unusable ones to defaults when they are read. Copying goes through the
 * same setters.
 */
#include "core/model/AppSettings.h"

using namespace Qt::StringLiterals;

AppSettings::AppSettings(QObject* parent)
    : ObservableObject(parent)
    , _encryptedSlackWebhookUrl(u""_s)
    , _encryptedNtfyTopic(u""_s) {}

void AppSettings::SetUseSlack(bool value) {
    SetProperty(_useSlack, value, Property::UseSlack);
}

void AppSettings::SetEncryptedSlackWebhookUrl(const QString& value) {
    SetProperty(_encryptedSlackWebhookUrl, value, Property::EncryptedSlackWebhookUrl);
}

void AppSettings::SetUseNtfy(bool value) {
    SetProperty(_useNtfy, value, Property::UseNtfy);
}

void AppSettings::SetEncryptedNtfyTopic(const QString& value) {
    SetProperty(_encryptedNtfyTopic, value, Property::EncryptedNtfyTopic);
}

void AppSettings::SetMaxLogCount(int value) {
    SetProperty(_maxLogCount, value, Property::MaxLogCount);
}

void AppSettings::SetPreventSleepAlways(bool value) {
    SetProperty(_preventSleepAlways, value, Property::PreventSleepAlways);
}

void AppSettings::SetUseMissedRunCatchUp(bool value) {
    SetProperty(_useMissedRunCatchUp, value, Property::UseMissedRunCatchUp);
}

void AppSettings::SetDesktopNotificationModeIndex(int value) {
    SetProperty(_desktopNotificationModeIndex, value, Property::DesktopNotificationModeIndex);
}

AppSettings::DesktopNotificationMode AppSettings::EffectiveDesktopNotificationMode() const {
    // FailuresOnly needs no case of its own: 0 reaches the default branch, as do -1 or 7. The
    // stored index stays as it was.
    switch (_desktopNotificationModeIndex) {
    case static_cast<int>(DesktopNotificationMode::EveryRun):
        return DesktopNotificationMode::EveryRun;
    case static_cast<int>(DesktopNotificationMode::Off):
        return DesktopNotificationMode::Off;
    default:
        return DesktopNotificationMode::FailuresOnly;
    }
}

int AppSettings::EffectiveMaxLogCount() const {
    // A stored 250 is used as it is, while 0 or -1 gives 5000.
    return _maxLogCount > 0 ? _maxLogCount : DefaultMaxLogCount;
}

std::unique_ptr<AppSettings> AppSettings::Clone() const {
    // The clone has no parent, so the returned pointer alone owns it.
    auto clone = std::make_unique<AppSettings>();
    clone->CopyFrom(*this);
    return clone;
}

void AppSettings::CopyFrom(const AppSettings& other) {
    // Using the setters lets listeners of this object learn of the changes; one called midway sees
    // new values above and old ones below. A new setting needs a line here, or Clone would leave
    // it at its default.
    SetUseSlack(other._useSlack);
    SetEncryptedSlackWebhookUrl(other._encryptedSlackWebhookUrl);
    SetUseNtfy(other._useNtfy);
    SetEncryptedNtfyTopic(other._encryptedNtfyTopic);
    SetMaxLogCount(other._maxLogCount);
    SetPreventSleepAlways(other._preventSleepAlways);
    SetUseMissedRunCatchUp(other._useMissedRunCatchUp);
    SetDesktopNotificationModeIndex(other._desktopNotificationModeIndex);
}
