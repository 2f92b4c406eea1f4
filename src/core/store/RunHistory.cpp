#include "core/store/RunHistory.h"

#include "core/async/BlockingWork.h"
#include "core/store/DataService.h"
#include "core/store/JsonReader.h"
#include "core/store/RunsJsonCodec.h"
#include "core/store/UnreadableFile.h"

#include <QFile>
#include <exception>

struct RunHistory::Shared {
    Shared(QString path, Clock clock)
        : path(std::move(path))
        , clock(std::move(clock)) {}

    const QString path;
    Clock clock;
    // Held by the load and by each write.
    AsyncSemaphore fileIoLock{1};
    // Used on the UI thread only.
    QMap<QString, RunRecord> records;
};

namespace {
struct Loaded {
    QList<RunRecord> records;
    std::optional<QString> keptAside;
};
} // namespace

RunHistory::RunHistory(QString runsFile, Clock clock)
    : _shared(std::make_shared<Shared>(std::move(runsFile), std::move(clock))) {}

RunHistory::~RunHistory() = default;

QCoro::Task<std::optional<QString>> RunHistory::LoadAsync() {
    const AsyncSemaphore::Releaser lock =
        co_await _tasks.Guard(_shared->fileIoLock.LockAsync(_tasks.Token()));
    auto read = [path = _shared->path, now = _shared->clock.Now()] {
        Loaded loaded;
        QFile file(path);
        if (!file.exists()) {
            return loaded;
        }
        bool isReadable = file.open(QIODevice::ReadOnly);
        // The codec's read errors end here.
        try {
            if (isReadable) {
                loaded.records = RunsJsonCodec::Read(JsonReader::TextFromFileBytes(file.readAll()));
            }
        } catch (const std::exception&) {
            isReadable = false;
        }
        if (!isReadable) {
            file.close();
            loaded.records.clear();
            loaded.keptAside = UnreadableFile::KeepAside(path, now);
        }
        return loaded;
    };
    Loaded loaded =
        co_await _tasks.Guard(BlockingWork::RunAsync(nullptr, _tasks.Token(), std::move(read)));
    for (RunRecord& record : loaded.records) {
        if (!_shared->records.contains(record.JobId)) {
            const QString jobId = record.JobId;
            _shared->records.insert(jobId, std::move(record));
        }
    }
    co_return loaded.keptAside;
}

std::optional<RunRecord> RunHistory::LastRun(const QString& jobId) const {
    const auto found = _shared->records.constFind(jobId);
    if (found == _shared->records.cend()) {
        return std::nullopt;
    }
    return *found;
}

const QMap<QString, RunRecord>& RunHistory::Records() const {
    return _shared->records;
}

void RunHistory::Record(RunRecord record) {
    const QString jobId = record.JobId;
    _shared->records.insert(jobId, std::move(record));
    _tasks.Start(WriteAsync(_shared), "Writing runs.json");
}

QCoro::Task<> RunHistory::FlushAsync() {
    // The lock is handed on in order, so it comes after every write asked for before.
    const AsyncSemaphore::Releaser lock = co_await _tasks.Guard(_shared->fileIoLock.LockAsync());
}

QCoro::Task<> RunHistory::WriteAsync(std::shared_ptr<Shared> shared) {
    const AsyncSemaphore::Releaser lock = co_await shared->fileIoLock.LockAsync();
    // Taken once the lock is held, so that it holds what a load has brought meanwhile.
    QList<RunRecord> snapshot = shared->records.values();
    const Result<> written = co_await DataService::SafeWriteJsonAsync(
        shared->path, std::move(snapshot), &RunsJsonCodec::Write, shared->clock);
    // A failed write is silent by design: the previous file stays, and the next recorded run
    // writes every record again.
    Q_UNUSED(written);
}
