#pragma once

#include <QString>
#include <QStringView>

// Where an installed copy keeps its parts. A portable copy keeps everything in one folder; an
// installed one keeps the app in "<prefix>/bin" and the programs it starts in
// "<prefix>/libexec/quillmere", off the user's search path.
class InstallLayout {
public:
    // The helper folder below the prefix, as the install step lays it out.
    static constexpr QStringView HelperFolderBelowPrefix = u"libexec/quillmere";

    // Whether the app in `applicationDirectory` belongs to an installed tree.
    static bool IsInstalled(const QString& applicationDirectory);
    // The folder that holds the programs the app starts (robocopy, schtasks).
    static QString HelperProgramFolder(const QString& applicationDirectory);
    // The file name of the app's executable, used where the running one cannot be determined.
    static QString ExecutableFileName();
};
