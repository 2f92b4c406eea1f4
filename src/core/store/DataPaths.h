#pragma once

#include <QString>

// Where the stored files live: the data folder and the files in it.
class DataPaths {
public:
    explicit DataPaths(QString dataDirectory);

    // Names the data folder in place of the choice below when set.
    static constexpr const char* DataDirectoryVariable = "QUILLMERE_DATA_DIR";

    // "Data" beside the executable when that folder is writable or can be created there (a
    // portable installation), otherwise the per-user data folder "Quillmere/Data" under the
    // generic data location. An installed tree (InstallLayout) always uses the per-user folder,
    // also when whoever runs it may write beside the executable.
    static DataPaths ForApplication();
    // The same choice for the given folders.
    static QString ChooseDataDirectory(const QString& applicationDirectory,
                                       const QString& userDataDirectory);

    const QString& DataDirectory() const { return _dataDirectory; }
    QString JobsFile() const;
    QString SettingsFile() const;
    QString LogsFile() const;
    // The last result of each job's run; the app starts without it.
    QString RunsFile() const;

private:
    static bool IsUsableFolder(const QString& folder);

    QString _dataDirectory;
};
