#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// The English and Japanese string table. Every user-visible text is looked up by key at the
// moment it is needed, in the current UI culture.
class AppStrings {
public:
    // Text of `key` in the override culture, else the UI culture; null when no table has it.
    static QString Get(QStringView key);
    static QString Get(QStringView key, const QLocale& culture);

    static std::optional<QLocale> Culture();
    static void SetCulture(std::optional<QLocale> culture);

    static QString DefaultNewBackupName() { return Get(u"DefaultNewBackupName"); }
    static QString StatusJobWaiting() { return Get(u"StatusJobWaiting"); }
};
