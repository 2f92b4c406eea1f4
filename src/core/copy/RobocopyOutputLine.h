#pragma once

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// One line of robocopy's console output under /NP /NJH /NJS, taken apart by its shape: the
// tab-separated file and folder lines, the time-stamped error lines and the lines of a retry.
// The layout is that of the real robocopy, which the Linux engine prints alike:
//
//     \t    New File  \t\t     825\tConnect.bat           a file: class, size, name
//     \t  New Dir          2\tC:\src\sub\                a folder: tag and count, path
//     2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File C:\src\a.txt
//     Waiting 30 seconds... Retrying...
//     ERROR: RETRY LIMIT EXCEEDED.
//
// Stateless; callable from any thread.
struct RobocopyOutputLine {
    enum class Kind {
        // A blank line, a system message without a marker, usage text.
        Other,
        File,
        Folder,
        // An error marker after a time stamp: the first line of a failed attempt.
        Error,
        // An error marker without a time stamp: a system message such as "Access is denied.",
        // or an error that has no entry, such as "ERROR : Invalid Parameter #3 : ...".
        ErrorText,
        Waiting,
        RetryLimit,
    };

    enum class Class {
        // An existing folder, or a file line without its class (/NC).
        None,
        // "New File", "New Dir".
        New,
        Newer,
        Older,
        Changed,
        // Any other class selected for copying ("Same" with /IS, "Tweaked", a class in another
        // language): robocopy writes those in leading capitals.
        OtherCopied,
        // A class in lower case, listed with /V but not copied.
        Skipped,
        // "*EXTRA File", "*EXTRA Dir".
        Extra,
        // "*MISMATCH" and the other anomalies robocopy marks with a star.
        Anomaly,
    };

    Kind Type = Kind::Other;
    // File and Folder.
    Class EntryClass = Class::None;
    // File: the size column in bytes; absent when it is blank or not a size.
    std::optional<qint64> Size;
    // File: the name as printed (the full path with /FP); Folder: the path; Error: the action and
    // the path after the error code. A view into the parsed line.
    QAnyStringView Subject;

    static RobocopyOutputLine Parse(QStringView line);
    static RobocopyOutputLine Parse(QLatin1StringView line);

    // A size column: plain bytes, or a number with one decimal and a 1024-based unit k, m, g, t,
    // p or e ("1.2 m"); the decimal mark may be a point or a comma. Absent for anything else.
    static std::optional<qint64> ParseSize(QStringView text);
    static std::optional<qint64> ParseSize(QLatin1StringView text);

    // Whether an error's subject (action and path) names the entry printed as `name`: the path
    // ends with the name after a separator, or is the name itself (a full path under /FP).
    static bool IsAbout(QAnyStringView subject, QStringView name);
    // Whether an error's subject is the deletion of a source file after its copy (/MOV).
    static bool IsSourceDeletion(QAnyStringView subject);
};
