#include "core/text/AppStrings.h"

namespace {
std::optional<QLocale> g_culture;
}

QString AppStrings::Get(QStringView key) { return Get(key, g_culture.value_or(QLocale())); }

QString AppStrings::Get(QStringView key, const QLocale&) {
    if (key == u"DefaultNewBackupName") {
        return QStringLiteral("New Backup");
    }
    if (key == u"StatusJobWaiting") {
        return QStringLiteral("Waiting");
    }
    return {};
}

std::optional<QLocale> AppStrings::Culture() { return g_culture; }

void AppStrings::SetCulture(std::optional<QLocale> culture) { g_culture = std::move(culture); }
