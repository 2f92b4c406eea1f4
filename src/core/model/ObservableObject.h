#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <type_traits>

// Base of the records the window shows: announces each property change by name, once just
// before the value is stored and once after, and only when the value really differs.
//
// Each class lists its announced properties in a nested `enum class Property` marked Q_ENUM; the
// name announced is the enumerator's own name, so a misspelt property fails to compile on either
// side:
//
//     SetProperty(_name, value, Property::Name);                        // announces "Name"
//     if (PropertyNamed<JobConfig::Property>(name) == JobConfig::Property::Name) { ... }
class ObservableObject : public QObject {
    Q_OBJECT

public:
    explicit ObservableObject(QObject* parent = nullptr);

    // The name under which `property` is announced.
    template <typename Property>
    requires std::is_enum_v<Property>
    static const QString& NameOf(Property property) {
        return NamesOf<Property>()[static_cast<qsizetype>(property)];
    }

    // The property announced as `name`; nothing when `Property` has none of that name.
    template <typename Property>
    requires std::is_enum_v<Property>
    static std::optional<Property> PropertyNamed(QStringView name) {
        const qsizetype index = NamesOf<Property>().indexOf(name);
        if (index < 0) {
            return std::nullopt;
        }
        return static_cast<Property>(index);
    }

Q_SIGNALS:
    void PropertyChanging(const QString& name);
    void PropertyChanged(const QString& name);

protected:
    // Stores `value` with both notifications and returns true, or does nothing and returns
    // false when `field` already holds an equal value.
    template <typename T, typename Property>
    bool SetProperty(T& field, const T& value, Property property) {
        if (AreEqual(field, value)) {
            return false;
        }
        RaisePropertyChanging(property);
        field = value;
        RaisePropertyChanged(property);
        return true;
    }

    template <typename Property>
    void RaisePropertyChanging(Property property) {
        Q_EMIT PropertyChanging(NameOf(property));
    }

    template <typename Property>
    void RaisePropertyChanged(Property property) {
        Q_EMIT PropertyChanged(NameOf(property));
    }

private:
    // The enumerators' names indexed by value, built once per enumeration.
    template <typename Property>
    static const QStringList& NamesOf() {
        static const QStringList names = NamesByValue(QMetaEnum::fromType<Property>());
        return names;
    }
    static QStringList NamesByValue(const QMetaEnum& property);

    template <typename T>
    static bool AreEqual(const T& a, const T& b) {
        return a == b;
    }

    // Ordinal comparison that, unlike QString's operator==, keeps an absent text apart from an
    // empty one, because the stored files write the two differently.
    static bool AreEqual(const QString& a, const QString& b) {
        return a.isNull() == b.isNull() && a == b;
    }
};
