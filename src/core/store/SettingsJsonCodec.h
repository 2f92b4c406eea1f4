#pragma once

#include "core/model/AppSettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// settings.json: one object with the settings in declaration order.
class SettingsJsonCodec {
public:
    // The settings, created on the calling thread; a default record when the file holds the JSON
    // literal null. Throws JsonReadError when the text is unreadable.
    static std::unique_ptr<AppSettings> Read(QByteArrayView utf8);
    static QByteArray Write(const AppSettings& settings);
};
