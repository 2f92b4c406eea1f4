#include "core/model/AppSettings.h"

using namespace Qt::StringLiterals;

AppSettings::AppSettings(QObject* parent)
    : ObservableObject(parent)
    , _encryptedSlackWebhookUrl(u""_s)
    , _encryptedNtfyTopic(u""_s) {}

void AppSettings::SetUseSlack(bool value) {
    SetProperty(_useSlack, value, u"UseSlack"_s);
}

void AppSettings::SetEncryptedSlackWebhookUrl(const QString& value) {
    SetProperty(_encryptedSlackWebhookUrl, value, u"EncryptedSlackWebhookUrl"_s);
}

void AppSettings::SetUseNtfy(bool value) {
    SetProperty(_useNtfy, value, u"UseNtfy"_s);
}

void AppSettings::SetEncryptedNtfyTopic(const QString& value) {
    SetProperty(_encryptedNtfyTopic, value, u"EncryptedNtfyTopic"_s);
}

void AppSettings::SetMaxLogCount(int value) {
    SetProperty(_maxLogCount, value, u"MaxLogCount"_s);
}

void AppSettings::SetPreventSleepAlways(bool value) {
    SetProperty(_preventSleepAlways, value, u"PreventSleepAlways"_s);
}

int AppSettings::EffectiveMaxLogCount() const {
    return _maxLogCount > 0 ? _maxLogCount : DefaultMaxLogCount;
}

std::unique_ptr<AppSettings> AppSettings::Clone() const {
    auto clone = std::make_unique<AppSettings>();
    clone->CopyFrom(*this);
    return clone;
}

void AppSettings::CopyFrom(const AppSettings& other) {
    SetUseSlack(other._useSlack);
    SetEncryptedSlackWebhookUrl(other._encryptedSlackWebhookUrl);
    SetUseNtfy(other._useNtfy);
    SetEncryptedNtfyTopic(other._encryptedNtfyTopic);
    SetMaxLogCount(other._maxLogCount);
    SetPreventSleepAlways(other._preventSleepAlways);
}
