#pragma once

#include "core/async/Clock.h"
#include "core/copy/RobocopyOutputLine.h"
#include "core/model/RunResult.h"

#include <QAnyStringView>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

// Counts what one robocopy run did from its output lines, as they arrive: the files copied by
// class and their bytes, the extra files and folders, the entries that failed, and the lines a
// run's progress is measured in. Which counts the output can show at all is decided before the
// run from the job's options; the others are left out of the result.
//
// A file line is counted as copied unless an error about that file follows it. Retries are
// followed by the error's action and path: an attempt with "Waiting ... Retrying..." after it is
// not a failure, and one that is not retried after all (the retry succeeded, which robocopy
// prints nothing for) leaves the file copied. When the retry lines are in another language, an
// entry failing again is still counted once.
//
// The lines are handed over one at a time, in output order, on one thread (the run's reading
// thread); CountedLines and CopiedFiles may be read from any thread meanwhile.
class RunResultCounter {
public:
    // Which counts the job's options let robocopy's output show.
    struct Coverage {
        bool Copied = true;
        bool Bytes = true;
        bool ExtraFiles = true;
        bool ExtraFolders = true;
        bool Failures = true;
        // The switches that turned a count off, in upper case, in the options' order.
        QStringList UncountedBy;

        bool operator==(const Coverage&) const = default;
    };

    // `options` are the job's own switches (JobConfig::ExtraOptions), as one Windows command
    // line.
    static Coverage CoverageOf(const QString& options);

    // The run's duration is measured on `clock` from here to Finish.
    RunResultCounter(const QString& options, Clock clock);

    void HandleLine(QAnyStringView line);

    // The output has ended. To be called once, after the last HandleLine has returned (as the
    // runner ensures when robocopy ends by itself).
    RunResult Finish();

    // The lines counted so far, as RobocopyLineHandler counts them.
    qint64 CountedLines() const { return _countedLines.load(std::memory_order_relaxed); }
    // The files known to be copied so far.
    qint64 CopiedFiles() const { return _copiedFiles.load(std::memory_order_relaxed); }

private:
    using Class = RobocopyOutputLine::Class;

    struct File {
        Class EntryClass = Class::None;
        std::optional<qint64> Size;
        QString Name;
    };

    // A failed attempt at one entry, from its error line on.
    struct Attempt {
        QString Subject;
        // The file whose copy failed, when the error is about the file line before it.
        std::optional<File> FailedFile;
        bool IsRetried = false;
    };

    // Failures remembered to count an entry failing again only once.
    static constexpr std::size_t RecentFailureCount = 32;

    template <typename Text>
    void HandleText(Text line);
    void Handle(const RobocopyOutputLine& line);
    void BeginAttempt(const QString& subject);
    // A file line (`fileName`) or any other line that starts a new entry ends the attempt.
    void EndAttempt(const QString* fileName);
    void CountFailure(const QString& subject);
    void CommitPending();
    void Commit(const File& file);

    const Coverage _coverage;
    Clock _clock;
    const std::chrono::milliseconds _start;

    std::atomic<qint64> _countedLines{0};
    std::atomic<qint64> _copiedFiles{0};
    RunResult::CopiedFiles _copied;
    qint64 _copiedBytes = 0;
    // Every copied file's size column could be read.
    bool _areSizesRead = true;
    qint64 _extraFiles = 0;
    qint64 _extraFolders = 0;
    qint64 _failedEntries = 0;

    // The name of the file line being handled.
    QString _lineName;
    // The last file line to copy, counted once no error about it follows.
    bool _hasPending = false;
    File _pending;
    std::optional<Attempt> _attempt;
    // Retried attempts whose next attempt has not been seen yet.
    std::vector<Attempt> _awaitingRetry;
    std::array<QString, RecentFailureCount> _recentFailures;
    std::size_t _nextRecentFailure = 0;
};
