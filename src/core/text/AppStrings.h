#pragma once

#include "core/text/StringResourceManager.h"

#include <QLocale>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

// The English and Japanese string table. Every user-visible text is looked up by key at the
// moment it is needed, in the override culture if one is set, else in the process's UI culture
// (QLocale's default, which every thread shares). English is the neutral set and the fallback.
class AppStrings {
public:
    // Text of `key`; a null string when no set has the key.
    static QString Get(QStringView key);
    static QString Get(QStringView key, const QLocale& culture);

    // The lookup service, built on first use and then kept.
    static const StringResourceManager& ResourceManager();

    static std::optional<QLocale> Culture();
    static void SetCulture(std::optional<QLocale> culture);

    // The UI culture the locale variables name: the first entry of LANGUAGE, else LC_ALL, else
    // LC_MESSAGES, else LANG; unset or empty variables are skipped, and none gives the C locale.
    // Its texts are Japanese for a Japanese culture and English for every other one. The app
    // passes it to QLocale::setDefault once at start.
    static QLocale UiCultureFromEnvironment(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // One accessor per key, named like the key; every call looks the text up again.
#define QUILLMERE_APP_STRING(key, english, japanese)                                               \
    static QString key() {                                                                         \
        return Get(u"" #key);                                                                      \
    }
#include "core/text/AppStringsTable.inc"
#undef QUILLMERE_APP_STRING
};
