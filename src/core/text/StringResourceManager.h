#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

// Looks texts up by key and culture in a set of per-culture tables. A lookup walks from the
// culture towards the invariant culture (ja-JP, then ja, then invariant) and takes the text from
// the first set that has the key; the set named "" is the invariant one and ends the walk.
class StringResourceManager {
public:
    using TextSet = QHash<QString, QString>;

    explicit StringResourceManager(QHash<QString, TextSet> setsByCulture);

    // Text of `key` for `culture`, or a null string when no set on the walk has the key.
    QString GetString(QStringView key, const QLocale& culture) const;

    // The set of one culture ("" for invariant); empty when there is none.
    TextSet Set(const QString& cultureName) const;

    // Culture names from `culture` to the invariant culture, e.g. {"ja-JP", "ja", ""}.
    static QStringList CultureParentChain(const QLocale& culture);

private:
    QHash<QString, TextSet> _sets;
};
