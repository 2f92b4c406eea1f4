/*
 * Turns the application settings into JSON and back through one table of members that both
 * directions share, so a setting listed there is read and written under the same name. Reading
 * starts from a default record and lets the table fill it in; writing runs the same table over a
 * const record and hands out the writer's bytes.
 */
#include "core/store/SettingsJsonCodec.h"

#include "core/store/JsonMember.h"

#include <array>

namespace {
using Member = JsonMember<AppSettings>;
using S = AppSettings;

// Pairs each JSON name with the getter and setter of its setting. The size is part of the type, so
// a ninth entry does not compile until the 8 is raised.
const std::array<Member, 8> Members = {
    Member::Boolean<&S::UseSlack, &S::SetUseSlack>("UseSlack"),
    Member::Text<&S::EncryptedSlackWebhookUrl, &S::SetEncryptedSlackWebhookUrl>(
        "EncryptedSlackWebhookUrl"),
    Member::Boolean<&S::UseNtfy, &S::SetUseNtfy>("UseNtfy"),
    Member::Text<&S::EncryptedNtfyTopic, &S::SetEncryptedNtfyTopic>("EncryptedNtfyTopic"),
    Member::Int32<&S::MaxLogCount, &S::SetMaxLogCount>("MaxLogCount"),
    Member::Boolean<&S::PreventSleepAlways, &S::SetPreventSleepAlways>("PreventSleepAlways"),
    Member::Boolean<&S::UseMissedRunCatchUp, &S::SetUseMissedRunCatchUp>("UseMissedRunCatchUp"),
    Member::Int32<&S::DesktopNotificationModeIndex, &S::SetDesktopNotificationModeIndex>(
        "DesktopNotificationModeIndex"),
};
} // namespace

std::unique_ptr<AppSettings> SettingsJsonCodec::Read(QByteArrayView utf8) {
    JsonReader reader(utf8);
    auto settings = std::make_unique<AppSettings>();
    if (!reader.TryReadNull()) {
        Member::ReadObject(reader, *settings, Members);
    }
    // Runs after a null as well as after an object, so both forms end with the same check.
    reader.ReadEnd();
    return settings;
}

QByteArray SettingsJsonCodec::Write(const AppSettings& settings) {
    JsonWriter writer(512);
    Member::WriteObject(writer, settings, Members);
    return writer.TakeBytes();
}
