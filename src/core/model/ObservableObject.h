#pragma once

#include <QObject>
#include <QString>
#include <type_traits>

// Base of the records and collaborators the window shows: announces each property change, once
// just before the value is stored and once after, and only when the value really differs.
//
// `Self` is the deriving class. It lists its announced properties in a nested
// `enum class Property` marked Q_ENUM, and declares the two signals that carry them:
//
//     Q_SIGNALS:
//         void PropertyChanging(JobConfig::Property property);
//         void PropertyChanged(JobConfig::Property property);
//
// A listener receives the enumerator itself, so a property that does not exist, or a forward
// between two classes whose properties do not match, fails to compile:
//
//     SetProperty(_name, value, Property::Name);
//     connect(job, &JobConfig::PropertyChanged, this, [](JobConfig::Property property) { ... });
template <typename Self>
class ObservableObject : public QObject {
public:
    explicit ObservableObject(QObject* parent = nullptr)
        : QObject(parent) {}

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

    // Templates, so that they are checked once Self is complete: only Self's own properties
    // are announced.
    template <typename Property>
    void RaisePropertyChanging(Property property) {
        static_assert(std::is_same_v<Property, typename Self::Property>);
        Q_EMIT static_cast<Self*>(this)->PropertyChanging(property);
    }

    template <typename Property>
    void RaisePropertyChanged(Property property) {
        static_assert(std::is_same_v<Property, typename Self::Property>);
        Q_EMIT static_cast<Self*>(this)->PropertyChanged(property);
    }

    // Announces the properties of `source` as this object's own: each of its notifications is
    // raised again here for the property that `map` gives, which names the enumerators of both
    // classes. `Target` is Self, named so that the signature is read once Self is complete.
    template <typename Source, typename Target = Self>
    void ForwardProperties(const Source* source,
                           typename Target::Property (*map)(typename Source::Property)) {
        QObject::connect(source, &Source::PropertyChanging, this,
                         [this, map](typename Source::Property property) {
                             RaisePropertyChanging(map(property));
                         });
        QObject::connect(source, &Source::PropertyChanged, this,
                         [this, map](typename Source::Property property) {
                             RaisePropertyChanged(map(property));
                         });
    }

private:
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
