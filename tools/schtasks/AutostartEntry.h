#pragma once

#include "TaskDefinition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The XDG autostart entry that carries a logon task on a Linux desktop.
class AutostartEntry {
public:
    // The Exec value (before the key file's own escaping): each argument quoted where the
    // desktop-entry rules require it, literal percent signs doubled.
    static QString ExecLine(const QStringList& arguments);
    // The whole entry: the task's program and its arguments as the command, its logon delay as
    // the start delay.
    static QByteArray Render(const QString& taskName, const TaskDefinition& definition);
};
