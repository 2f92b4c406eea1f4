#pragma once

#include "platform/FolderPathStyle.h"

#include <QString>

// The rules a job's folders must meet before the job can be saved: a destination that is not a
// root, and two folders that differ once cleaned the way robocopy is given them. Stateless;
// callable from any thread.
class FolderPathRules {
public:
    // Whether `path` names the root of drive C, however it is written.
    static bool IsCRootDrivePath(const QString& path);
    // Whether `path` names the root of the file system ("/", "\" and repetitions).
    static bool IsFileSystemRootPath(const QString& path);
    // Whether both name the same folder once cleaned for `style`, compared as that style's file
    // names compare (Windows without letter case); blank paths are never equal.
    static bool ArePathsEqual(const QString& sourcePath, const QString& destinationPath,
                              FolderPathStyle style = SystemFolderPathStyle);
};
