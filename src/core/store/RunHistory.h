#pragma once

#include "core/async/AsyncSemaphore.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/model/RunRecord.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

// The last run of each job, by job Id, kept in runs.json. The app needs none of it to start: a
// missing file gives no records, and an unreadable one is kept aside as
// "runs.json.unreadable-<yyyyMMdd-HHmmss>" and gives none either. Every recorded run writes the
// whole file safely; writes never overlap and wait for a running load, and a write that has
// begun finishes even when the history is gone meanwhile. Lives on the UI thread.
class RunHistory {
public:
    explicit RunHistory(QString runsFile, Clock clock = Clock::System());
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    // Reads the file off the UI thread. Records made meanwhile are newer and stay; the loaded
    // ones fill in the other jobs. Yields the new name of an unreadable file that was kept aside.
    QCoro::Task<std::optional<QString>> LoadAsync();

    std::optional<RunRecord> LastRun(const QString& jobId) const;
    const QMap<QString, RunRecord>& Records() const;

    // Keeps the record as its job's last run at once and writes the file.
    void Record(RunRecord record);
    // Completes when every write asked for so far has ended; for exit.
    QCoro::Task<> FlushAsync();

private:
    struct Shared;
    static QCoro::Task<> WriteAsync(std::shared_ptr<Shared> shared);

    // What a write that has begun uses; it may outlive the history.
    std::shared_ptr<Shared> _shared;
    // Last, so that it closes first.
    TaskScope _tasks;
};
