/*
 * Serves the user-visible texts from one lookup table, built from the string list on first use,
 * and holds the process-wide culture override. A lookup by key alone takes the override, or the
 * default locale when none is set, and passes it on to the resource manager. The override sits
 * behind a mutex, while the table is constant once built and is read without a lock.
 */
#include "core/text/AppStrings.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// The override is read by every thread that looks a text up.
struct CultureOverride {
    QMutex mutex;
    std::optional<QLocale> culture;
};

// A function-local static is created on the first call, even when several threads make that call
// at once.
CultureOverride& cultureOverride() {
    static CultureOverride instance;
    return instance;
}

StringResourceManager BuildResourceManager() {
    StringResourceManager::TextSet english;
    StringResourceManager::TextSet japanese;
// The included list expands this macro once per entry, so both sets receive exactly the same keys.
#define QUILLMERE_APP_STRING(key, englishText, japaneseText)                                       \
    english.insert(QStringLiteral(#key), QString::fromUtf16(englishText));                         \
    japanese.insert(QStringLiteral(#key), QString::fromUtf16(japaneseText));
#include "core/text/AppStringsTable.inc"
#undef QUILLMERE_APP_STRING
    // English goes under the empty name, which ends every culture walk; that makes it the fallback
    // for all other cultures.
    return StringResourceManager({{QString(), english}, {QStringLiteral("ja"), japanese}});
}

} // namespace

QString AppStrings::Get(QStringView key) {
    return Get(key, Culture().value_or(QLocale()));
}

QString AppStrings::Get(QStringView key, const QLocale& culture) {
    return ResourceManager().GetString(key, culture);
}

const StringResourceManager& AppStrings::ResourceManager() {
    static const StringResourceManager manager = BuildResourceManager();
    return manager;
}

std::optional<QLocale> AppStrings::Culture() {
    CultureOverride& state = cultureOverride();
    const QMutexLocker lock(&state.mutex);
    return state.culture;
}

void AppStrings::SetCulture(std::optional<QLocale> culture) {
    CultureOverride& state = cultureOverride();
    const QMutexLocker lock(&state.mutex);
    state.culture = std::move(culture);
}

QLocale AppStrings::UiCultureFromEnvironment(const QProcessEnvironment& environment) {
    // Empty entries are dropped before the first is taken, so ":ja:en" gives "ja", and a value of
    // colons alone falls through to the variables below.
    const QStringList languages =
        environment.value(QStringLiteral("LANGUAGE")).split(u':', Qt::SkipEmptyParts);
    if (!languages.isEmpty()) {
        return QLocale(languages.first());
    }
    for (const QString& variable :
         {QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES"), QStringLiteral("LANG")}) {
        const QString value = environment.value(variable);
        if (!value.isEmpty()) {
            return QLocale(value);
        }
    }
    return QLocale::c();
}
