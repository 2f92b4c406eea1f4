#pragma once

#include <QList>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVariant>

// The names of the properties that observable objects announce, for tests that list the
// notifications they saw.
namespace PropertyNames {

// The enumerator's own name.
template <typename Property>
QString Of(Property property) {
    return QString::fromLatin1(
        QMetaEnum::fromType<Property>().valueToKey(static_cast<int>(property)));
}

// What a spy on a PropertyChanging or PropertyChanged signal of `Source` caught, in order.
template <typename Source>
QStringList Caught(const QSignalSpy& spy) {
    QStringList names;
    for (const QList<QVariant>& arguments : spy) {
        names.append(Of(arguments.at(0).value<typename Source::Property>()));
    }
    return names;
}

} // namespace PropertyNames
