#pragma once

#include "core/model/AppSettings.h"
#include "core/store/JobsJsonCodec.h"

#include <QString>
#include <QStringList>
#include <memory>

// What loading jobs.json and settings.json yields, for the caller to apply on the UI thread.
struct StoredData {
    enum class SettingsOrigin {
        File,       // read from settings.json (a stored JSON null also gives defaults)
        Missing,    // no settings.json: defaults
        Unreadable, // settings.json could not be read: defaults
    };

    // In file order, owned by the calling thread; empty when jobs.json is missing, unreadable
    // or holds JSON null.
    JobsJsonCodec::Jobs Jobs;
    // Never null.
    std::unique_ptr<AppSettings> Settings;
    SettingsOrigin SettingsSource = SettingsOrigin::Missing;
    // The decrypted secrets; the topic is a newly generated one when none was stored.
    QString RawSlackWebhookUrl;
    QString RawNtfyTopic;
    bool IsNtfyTopicGenerated = false;
    // Unreadable files, kept under these new names instead of being overwritten.
    QStringList PreservedFiles;
};
