#pragma once

#include "core/model/ObservableObject.h"

#include <QObject>
#include <QStringList>

using namespace Qt::StringLiterals;

// Records both notifications of an observable object in one list ("changing:Name",
// "changed:Name"), so that tests can check their interleaving.
class PropertyRecorder : public QObject {
public:
    explicit PropertyRecorder(ObservableObject& source) {
        connect(&source, &ObservableObject::PropertyChanging, this,
                [this](const QString& name) { events.append(u"changing:"_s + name); });
        connect(&source, &ObservableObject::PropertyChanged, this,
                [this](const QString& name) { events.append(u"changed:"_s + name); });
    }

    // Names of the after-change notifications, in order.
    QStringList Changed() const {
        QStringList names;
        for (const QString& event : events) {
            if (event.startsWith(u"changed:")) {
                names.append(event.mid(8));
            }
        }
        return names;
    }

    QStringList events;
};
