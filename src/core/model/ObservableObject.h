#pragma once

#include <QObject>
#include <QString>

// Base of the records the window shows: announces each property change by name, once just
// before the value is stored and once after, and only when the value really differs.
class ObservableObject : public QObject {
    Q_OBJECT

public:
    explicit ObservableObject(QObject* parent = nullptr);

Q_SIGNALS:
    void PropertyChanging(const QString& name);
    void PropertyChanged(const QString& name);

protected:
    // Stores `value` with both notifications and returns true, or does nothing and returns
    // false when `field` already holds an equal value.
    template <typename T>
    bool SetProperty(T& field, const T& value, const QString& name) {
        if (AreEqual(field, value)) {
            return false;
        }
        RaisePropertyChanging(name);
        field = value;
        RaisePropertyChanged(name);
        return true;
    }

    void RaisePropertyChanging(const QString& name);
    void RaisePropertyChanged(const QString& name);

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
