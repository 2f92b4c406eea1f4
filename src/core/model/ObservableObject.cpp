#include "core/model/ObservableObject.h"

ObservableObject::ObservableObject(QObject* parent)
    : QObject(parent) {}

void ObservableObject::RaisePropertyChanging(const QString& name) {
    Q_EMIT PropertyChanging(name);
}

void ObservableObject::RaisePropertyChanged(const QString& name) {
    Q_EMIT PropertyChanged(name);
}
