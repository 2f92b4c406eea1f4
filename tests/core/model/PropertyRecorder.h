#pragma once

#include "support/PropertyNames.h"

#include <QObject>
#include <QStringList>

using namespace Qt::StringLiterals;

// Records both notifications of an observable object in one list ("changing:Name",
// "changed:Name"), so that tests can check their interleaving.
class PropertyRecorder : public QObject {
public:
    template <typename Source>
    explicit PropertyRecorder(Source& source) {
        using Property = typename Source::Property;
        connect(&source, &Source::PropertyChanging, this, [this](Property property) {
            events.append(u"changing:"_s + PropertyNames::Of(property));
        });
        connect(&source, &Source::PropertyChanged, this, [this](Property property) {
            events.append(u"changed:"_s + PropertyNames::Of(property));
        });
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
