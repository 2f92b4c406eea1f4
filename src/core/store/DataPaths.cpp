/*
 * Decides on the data folder and builds the paths of the stored files in it. ForApplication takes
 * the environment variable first and otherwise leaves the choice to ChooseDataDirectory, which
 * tests the folder beside the executable by writing to it. The path getters only join names and do
 * not touch the disk.
 */
#include "core/store/DataPaths.h"

#include "platform/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <utility>

using namespace Qt::StringLiterals;

DataPaths::DataPaths(QString dataDirectory)
    : _dataDirectory(QDir::cleanPath(std::move(dataDirectory))) {}

DataPaths DataPaths::ForApplication() {
    // Lets tests and side-by-side copies keep their data apart from an installed program's.
    if (const QString overridden = qEnvironmentVariable(DataDirectoryVariable);
        !overridden.isEmpty()) {
        return DataPaths(overridden);
    }
    const QString userDataDirectory =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        u"/Quillmere/Data"_s;
    return DataPaths(
        ChooseDataDirectory(QCoreApplication::applicationDirPath(), userDataDirectory));
}

QString DataPaths::ChooseDataDirectory(const QString& applicationDirectory,
                                       const QString& userDataDirectory) {
    // Tested before the probe below, so that an installed tree gets no Data folder created beside
    // its executable.
    if (InstallLayout::IsInstalled(applicationDirectory)) {
        return userDataDirectory;
    }
    const QString besideExecutable = QDir(applicationDirectory).filePath(u"Data"_s);
    return IsUsableFolder(besideExecutable) ? besideExecutable : userDataDirectory;
}

// Leaves the folder behind when it had to be created; the probe file itself is deleted when the
// QTemporaryFile goes out of scope.
bool DataPaths::IsUsableFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // Permission bits do not tell the whole story (read-only mounts, access lists): try it.
    QTemporaryFile probe(QDir(folder).filePath(u".write-probe-XXXXXX"_s));
    return probe.open();
}

QString DataPaths::JobsFile() const {
    return QDir(_dataDirectory).filePath(u"jobs.json"_s);
}

QString DataPaths::SettingsFile() const {
    return QDir(_dataDirectory).filePath(u"settings.json"_s);
}

QString DataPaths::LogsFile() const {
    return QDir(_dataDirectory).filePath(u"logs.json"_s);
}

QString DataPaths::RunsFile() const {
    return QDir(_dataDirectory).filePath(u"runs.json"_s);
}
