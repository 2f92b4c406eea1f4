#pragma once

#include "TaskDefinition.h"

#include <QString>
#include <optional>

// Where the stand-in keeps its tasks: each task's definition as "<name>.xml" in the user's
// config folder under "schtasks", and its autostart entry as "autostart/<name>.desktop"
// (both below XDG_CONFIG_HOME, or ~/.config without it).
class TaskStore {
public:
    TaskStore();

    QString DefinitionPath(const QString& taskName) const;
    QString EntryPath(const QString& taskName) const;

    bool Exists(const QString& taskName) const;
    TaskReadResult Load(const QString& taskName) const;
    // Writes the definition, then the entry, each replaced whole; empty on success.
    QString Save(const QString& taskName, const TaskDefinition& definition) const;
    // Removes the entry, then the definition; empty on success.
    QString Remove(const QString& taskName) const;

private:
    QString _configFolder;
};
