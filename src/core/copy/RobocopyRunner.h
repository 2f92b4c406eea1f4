#pragma once

#include <QString>

class JobConfig;

// Runs robocopy for a job. Its static part turns a job into robocopy's argument string: the two
// folders cleaned and quoted so that robocopy reads them back unchanged, the job's own switches,
// and the switches that shape the console output for the runner; those operations are stateless
// and callable from any thread.
class RobocopyRunner {
public:
    // The switches appended to every command, leading space included.
    static QString FixedSwitches();

    // The whole argument line, without the program name.
    static QString BuildCommand(const JobConfig& job);

    // Normalises a folder as typed or picked: surrounding white space and quotes and trailing
    // separators go, and a bare drive such as "C:" becomes its root "C:\".
    static QString CleanFolderPath(const QString& path);

    // Doubles a trailing backslash so that it does not escape the closing quote.
    static QString EscapePathForRobocopy(const QString& path);
};
