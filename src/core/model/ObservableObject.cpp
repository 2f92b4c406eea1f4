#include "core/model/ObservableObject.h"

ObservableObject::ObservableObject(QObject* parent)
    : QObject(parent) {}

QStringList ObservableObject::NamesByValue(const QMetaEnum& property) {
    QStringList names(property.keyCount());
    for (int i = 0; i < property.keyCount(); ++i) {
        // Enumerators are numbered from 0 without gaps, so the value indexes the list.
        const int value = property.value(i);
        Q_ASSERT(value >= 0 && value < property.keyCount());
        names[value] = QString::fromLatin1(property.key(i));
    }
    return names;
}
