#pragma once

#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <optional>

// What one robocopy run did, counted from its output lines. A count that the job's options keep
// out of the output is absent, never zero.
struct RunResult {
    // The copied files by robocopy's file class.
    struct CopiedFiles {
        qint64 New = 0;
        qint64 Newer = 0;
        qint64 Older = 0;
        qint64 Changed = 0;
        // Same, Tweaked and the other classes that options select for copying.
        qint64 Other = 0;

        qint64 Total() const { return New + Newer + Older + Changed + Other; }

        bool operator==(const CopiedFiles&) const = default;
    };

    std::optional<CopiedFiles> Copied;
    // The sizes of the copied files as the output shows them: exact below 1 MiB (and with
    // /BYTES), above that to the one decimal of robocopy's unit.
    std::optional<qint64> CopiedBytes;
    std::optional<qint64> ExtraFiles;
    std::optional<qint64> ExtraFolders;
    std::optional<qint64> FailedEntries;
    // The output lines counted the way RobocopyLineHandler counts its processed lines, so that a
    // later run's progress can be measured against this one.
    qint64 CountedLines = 0;
    std::chrono::milliseconds Duration{0};
    // The job's switches that kept some count out, in upper case as in "/NFL".
    QStringList UncountedBy;

    bool operator==(const RunResult&) const = default;
};
