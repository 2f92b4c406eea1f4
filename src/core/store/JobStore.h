#pragma once

#include "common/Result.h"
#include "core/async/AsyncSemaphore.h"
#include "core/async/Clock.h"
#include "core/async/Debouncer.h"
#include "core/async/TaskScope.h"
#include "core/model/AppSettings.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/StoredData.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

// Keeps jobs.json and settings.json in step with the job list and the settings: loads them
// once at start, and writes both after every burst of save requests has settled for 300 ms.
// Writes never overlap and, once begun, are never cancelled: a write that has begun finishes
// even when the store is gone meanwhile. Lives on the UI thread; SaveData may be called from
// any thread. Its tasks end with ScopeClosedError when the store is destroyed first.
class JobStore {
public:
    static constexpr std::chrono::milliseconds SaveDelay{300};

    // What a save writes: clones of the jobs in list order and a copy of the settings.
    struct Snapshot {
        JobsJsonCodec::Jobs Jobs;
        std::unique_ptr<AppSettings> Settings;
    };
    // Called on the UI thread when a save starts writing, only while the store lives.
    using SnapshotProvider = std::function<Snapshot()>;

    JobStore(DataPaths paths, SnapshotProvider snapshotProvider, Clock clock = Clock::System());
    ~JobStore();
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    const DataPaths& Paths() const;

    // Creates the data folder and reads both files off the UI thread; a Failure when the folder
    // cannot be created. Unreadable files are kept as "<name>.unreadable-<yyyyMMdd-HHmmss>" so the
    // next save cannot destroy them. When no topic was stored a new one is generated into the
    // result's settings and a save is requested; apply the result before returning to the
    // event loop.
    QCoro::Task<Result<StoredData>> LoadDataAsync();

    // Requests a debounced write of both files; returns at once.
    void SaveData();
    // Stores the two secrets encrypted in `settings` and requests a save. The plain texts reach
    // settings.json only this way.
    void SaveSettings(AppSettings& settings, const QString& rawSlackWebhookUrl,
                      const QString& rawNtfyTopic);
    // Writes a pending save now and completes when no write is left; used before exit.
    QCoro::Task<> FlushAsync();

private:
    struct Shared;
    static QCoro::Task<> WriteSnapshotAsync(std::shared_ptr<Shared> shared, Snapshot snapshot);

    // What a write that has begun uses; it may outlive the store.
    std::shared_ptr<Shared> _shared;
    const SnapshotProvider _snapshotProvider;
    // _saveDataCts of the design: a request supersedes the pending one.
    Debouncer _saveData;
    // Last, so that it closes first.
    TaskScope _tasks;
};
