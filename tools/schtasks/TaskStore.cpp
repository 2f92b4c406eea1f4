/*
 * Keeps each task as two files under the user's config folder: a definition XML that is read back,
 * and an autostart entry rendered from the same definition. The definition is the record: Exists
 * and Load look at it alone, so Save writes it first and Remove deletes it last.
 */
#include "TaskStore.h"

#include "AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
Result<> WriteWhole(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return Failure{u"cannot create the folder of "_s + path};
    }
    // QSaveFile writes to a temporary file and commit() moves it over the target, so a failed open
    // or write leaves the previous file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return Failure{u"cannot write "_s + path + u": "_s + file.errorString()};
    }
    return {};
}
} // namespace

TaskStore::TaskStore()
    : _configFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) {}

QString TaskStore::DefinitionPath(const QString& taskName) const {
    return _configFolder + u"/schtasks/"_s + taskName + u".xml"_s;
}

QString TaskStore::EntryPath(const QString& taskName) const {
    return _configFolder + u"/autostart/"_s + taskName + u".desktop"_s;
}

bool TaskStore::Exists(const QString& taskName) const {
    return QFileInfo::exists(DefinitionPath(taskName));
}

Result<TaskDefinition> TaskStore::Load(const QString& taskName) const {
    QFile file(DefinitionPath(taskName));
    if (!file.open(QIODevice::ReadOnly)) {
        return Failure{u"cannot read "_s + file.fileName() + u": "_s + file.errorString()};
    }
    return TaskDefinition::FromXml(file.readAll());
}

Result<> TaskStore::Save(const QString& taskName, const TaskDefinition& definition) const {
    if (Result<> written = WriteWhole(DefinitionPath(taskName), definition.ToXml(taskName));
        !written) {
        return written;
    }
    return WriteWhole(EntryPath(taskName), AutostartEntry::Render(taskName, definition));
}

Result<> TaskStore::Remove(const QString& taskName) const {
    // With the definition last, a failure on the entry leaves Exists true, and the removal can be
    // repeated. A file already gone is skipped and doesn't count as a failure.
    for (const QString& path : {EntryPath(taskName), DefinitionPath(taskName)}) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            return Failure{u"cannot remove "_s + path + u": "_s + file.errorString()};
        }
    }
    return {};
}
