#pragma once

#include "platform/FolderPathStyle.h"

#include <QString>

class JobConfig;

// Turns a job into robocopy's argument string: the two folders cleaned and quoted so that
// robocopy reads them back unchanged, the job's own switches, and the switches that shape the
// console output for the runner. Stateless; callable from any thread. RobocopyRunner offers
// these under its own name.
class RobocopyCommand {
public:
    // The switches appended to every command, leading space included.
    static QString FixedSwitches();

    // The whole argument line, without the program name, for folders written in `style`.
    static QString BuildCommand(const JobConfig& job,
                                FolderPathStyle style = SystemFolderPathStyle);

    // Normalises a folder as typed or picked, removing only what cannot be part of a name in
    // `style`. Windows: surrounding white space and quotes and trailing separators go, and a
    // bare drive such as "C:" becomes its root "C:\". Posix: trailing "/" go, the root stays
    // "/", and everything else is the folder's own name.
    static QString CleanFolderPath(const QString& path,
                                   FolderPathStyle style = SystemFolderPathStyle);

    // Escapes a cleaned folder for its place between double quotes on a Windows command line,
    // so that robocopy reads it back as exactly one argument, unchanged: quotes escaped, and
    // backslashes before them and at the end doubled.
    static QString EscapePathForRobocopy(const QString& path);
};
