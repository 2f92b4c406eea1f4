#pragma once

#include "TaskDefinition.h"

#include <QString>

// Where the stand-in keeps its tasks: each task's definition as "<name>.xml" in the user's
// config folder under "schtasks", and its autostart entry as "autostart/<name>.desktop"
// (both below XDG_CONFIG_HOME, or ~/.config without it).
class TaskStore {
public:
    TaskStore();

    QString DefinitionPath(const QString& taskName) const;
    QString EntryPath(const QString& taskName) const;

    bool Exists(const QString& taskName) const;
    Result<TaskDefinition> Load(const QString& taskName) const;
    // Writes the definition, then the entry, each replaced whole.
    Result<> Save(const QString& taskName, const TaskDefinition& definition) const;
    // Removes the entry, then the definition.
    Result<> Remove(const QString& taskName) const;

private:
    QString _configFolder;
};
