/*
 * Finds a text by trying a chain of culture names, from the most specific to the neutral one,
 * against a hash of string sets. A culture without a set, or a set without the key, merely passes
 * the search on to the next name.
 */
#include "core/text/StringResourceManager.h"

StringResourceManager::StringResourceManager(QHash<QString, TextSet> setsByCulture)
    : _sets(std::move(setsByCulture)) {}

QString StringResourceManager::GetString(QStringView key, const QLocale& culture) const {
    const QString keyText = key.toString();
    for (const QString& cultureName : CultureParentChain(culture)) {
        const auto set = _sets.constFind(cultureName);
        if (set == _sets.cend()) {
            continue;
        }
        const auto text = set->constFind(keyText);
        if (text != set->cend()) {
            return *text;
        }
    }
    return {};
}

StringResourceManager::TextSet StringResourceManager::Set(const QString& cultureName) const {
    return _sets.value(cultureName);
}

QStringList StringResourceManager::CultureParentChain(const QLocale& culture) {
    QStringList chain;
    // The C locale adds no names of its own and goes straight to the neutral set; Japanese with
    // territory Japan gives "ja-JP", "ja" and "".
    if (culture.language() != QLocale::C) {
        const QString language = QLocale::languageToCode(culture.language());
        if (culture.territory() != QLocale::AnyTerritory) {
            chain.append(language + u'-' + QLocale::territoryToCode(culture.territory()));
        }
        chain.append(language);
    }
    chain.append(QString());
    return chain;
}
