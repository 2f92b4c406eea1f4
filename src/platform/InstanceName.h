#pragma once

#include <QString>
#include <QStringView>

// Turns the machine-wide instance name (which may carry a namespace prefix such as "Global\")
// into a name that is safe as a file name and as a local socket name.
class InstanceName {
public:
    static QString ToLocalName(QStringView mutexName);
};
