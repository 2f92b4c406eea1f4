/*
 * Keeps the log list in memory and moves it to and from its file without blocking the UI thread.
 * Appended entries go to the source list, are cut to the cap and request a debounced save, which
 * writes a snapshot under a lock. A load reads the file on a worker, then merges the result with
 * what was appended meanwhile; until it ends, saves are only noted and are requested afterwards.
 * Work that needs the book is awaited through its task scope, while a save in progress holds just
 * the shared target and its own snapshot.
 */
#include "core/log/LogBook.h"

#include "core/async/AsyncSemaphore.h"
#include "core/async/BlockingWork.h"
#include "core/async/BoundCallback.h"
#include "core/async/Clock.h"
#include "core/async/Debouncer.h"
#include "core/log/LogCsvExporter.h"
#include "core/store/DataService.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/UnreadableFile.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace {

// The newest `cap` entries of the file, in file order; nothing when the file is missing or holds
// null. A file that cannot be read is kept aside under a name of its own, so that the next save
// cannot overwrite the history unread.
std::optional<QList<ErrorLogItem>> ReadNewestEntries(const QString& path, int cap,
                                                     const QDateTime& loadTime) {
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    const auto keepAside = [&]() -> std::optional<QList<ErrorLogItem>> {
        // Closed first, so that this handle does not hold the file while it is put aside.
        file.close();
        UnreadableFile::KeepAside(path, loadTime);
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly)) {
        return keepAside();
    }
    std::optional<QList<ErrorLogItem>> entries;
    try {
        entries = LogsJsonCodec::Read(file, loadTime);
    } catch (const std::exception&) {
        return keepAside();
    }
    // A read error need not make the parser throw, so a list taken from a partly read file is
    // refused here.
    if (file.error() != QFileDevice::NoError) {
        return keepAside();
    }
    // With 5200 entries and a cap of 5000, the first 200 go.
    if (entries && entries->size() > cap) {
        entries->remove(0, entries->size() - cap);
    }
    return entries;
}

} // namespace

struct LogBook::SaveTarget {
    SaveTarget(QString path, Clock clock)
        : path(std::move(path))
        , clock(std::move(clock)) {}

    const QString path;
    // Times a save's retries, also after the book has gone.
    const Clock clock;
    // One permit, so that writes to this path run one after another.
    AsyncSemaphore logIoLock{1};
};

LogBook::LogBook(QString logsFile, std::function<int()> effectiveCap, Clock clock, QObject* parent)
    : QObject(parent)
    , _effectiveCap(std::move(effectiveCap))
    , _clock(clock)
    , _errorLogs(&_sourceLogs)
    , _saveTarget(std::make_shared<SaveTarget>(std::move(logsFile), clock))
    , _saveLogs(std::make_unique<Debouncer>(clock, SaveDelay, [this] {
        // The snapshot is taken when the delay has passed, not when the save was requested, so it
        // holds the whole burst. The write gets the target by shared pointer and never uses the
        // book itself.
        return WriteSwallowingFailuresAsync(_saveTarget, _sourceLogs.Snapshot());
    })) {}

// Defined here because the unique_ptr needs the complete Debouncer, which the header only
// declares.
LogBook::~LogBook() = default;

void LogBook::AddLog(const QString& jobName, const QString& filePath, const QString& message,
                     const QString& logType) {
    // Dropped when the book is gone before the entry reaches it.
    BoundCallback::Create(_tasks.Context(), [this, jobName, filePath, message, logType] {
        AppendOne(jobName, filePath, message, logType);
    })->Post();
}

void LogBook::AppendOne(const QString& jobName, const QString& filePath, const QString& message,
                        const QString& logType) {
    ErrorLogItem entry(_clock.Now());
    entry.JobName = jobName;
    entry.FilePath = filePath;
    entry.Message = message;
    entry.LogType = logType;
    AppendBatch({std::move(entry)});
}

void LogBook::AppendBatch(QList<ErrorLogItem> entries) {
    if (_isLoading) {
        // Counted before the cap is applied, so the count can exceed what remains in the list;
        // MergeLoaded limits it.
        _appendedWhileLoading += static_cast<int>(entries.size());
    }
    _sourceLogs.Append(std::move(entries));
    ApplyCap();
    SaveLogs();
}

void LogBook::ApplyCap() {
    const int excess = _sourceLogs.Count() - EffectiveCap();
    if (excess > 0) {
        _sourceLogs.RemoveOldest(excess);
    }
}

int LogBook::EffectiveCap() const {
    return _effectiveCap();
}

void LogBook::SaveLogs() {
    if (_isLoading) {
        _isSaveDeferred = true;
        return;
    }
    _saveLogs->Request();
}

QCoro::Task<> LogBook::FlushAsync() {
    // The permit is free unless a load holds it, and it is given back at once: taking it serves
    // only to wait for the load's end.
    AsyncSemaphore::Releaser loaded = co_await _tasks.Guard(_loading.LockAsync());
    loaded.Release();
    co_await _tasks.Guard(_saveLogs->FlushAsync());
}

QCoro::Task<> LogBook::WriteSwallowingFailuresAsync(std::shared_ptr<SaveTarget> target,
                                                    QList<ErrorLogItem> snapshot) {
    // A failed background save is dropped without a word: the previous file stays, and the
    // next save writes the whole list again.
    try {
        // Held until the try block ends, so it covers the whole write.
        const AsyncSemaphore::Releaser lock = co_await target->logIoLock.LockAsync();
        const Result<> written = co_await DataService::SafeWriteJsonAsync(
            target->path, std::move(snapshot), &LogsJsonCodec::Write, target->clock);
        Q_UNUSED(written);
    } catch (...) {
    }
}

QCoro::Task<> LogBook::LoadLogsAsync() {
    // Path, cap and time are captured by value on the UI thread, because the lambda runs on a
    // worker and must not touch the book.
    auto read = [path = _saveTarget->path, cap = EffectiveCap(), now = _clock.Now()] {
        return ReadNewestEntries(path, cap, now);
    };
    // Set before the first suspension, so that entries and save requests arriving from here on
    // count as part of the load.
    _isLoading = true;
    _appendedWhileLoading = 0;
    // Released after EndLoad, which asks for the deferred save that a flush then writes.
    const AsyncSemaphore::Releaser loading = co_await _tasks.Guard(_loading.LockAsync());
    std::optional<QList<ErrorLogItem>> entries;
    try {
        entries = co_await _tasks.Guard(BlockingWork::RunAsync(nullptr, _tasks.Token(), read));
    } catch (const ScopeClosedError&) {
        // Leaves without EndLoad: the scope closes as the book goes, and EndLoad would use its
        // members and might request a save.
        throw;
    } catch (...) {
        EndLoad();
        throw;
    }
    if (entries) {
        MergeLoaded(std::move(*entries));
    }
    EndLoad();
}

void LogBook::MergeLoaded(QList<ErrorLogItem> loaded) {
    const int count = _sourceLogs.Count();
    // With 3 entries before the load and 2 appended during it, count is 5 and rows 3 and 4 are
    // carried over. If 10 were appended under a cap of 4, only 4 are left and all of them are
    // carried over.
    const int appended = std::min(_appendedWhileLoading, count);
    loaded.reserve(loaded.size() + appended);
    for (int row = count - appended; row < count; ++row) {
        loaded.append(_sourceLogs.At(row));
    }
    _sourceLogs.Replace(std::move(loaded));
    ApplyCap();
}

void LogBook::EndLoad() {
    // Cleared first, or SaveLogs would just defer the save again.
    _isLoading = false;
    if (std::exchange(_isSaveDeferred, false)) {
        SaveLogs();
    }
}

QCoro::Task<Result<>> LogBook::ExportLogsToCsvAsync(QString path, QLocale culture) {
    // The worker gets its own copy of the entries, so later appends neither change the export nor
    // race with it.
    auto write = [path, culture, entries = ViewSnapshot()] {
        return LogCsvExporter::Write(path, entries, culture);
    };
    co_return co_await _tasks.Guard(BlockingWork::RunAsync(write));
}

QString LogBook::SuggestedExportFileName() const {
    return LogCsvExporter::SuggestedFileName(_clock.Now());
}

QList<ErrorLogItem> LogBook::ViewSnapshot() const {
    QList<ErrorLogItem> entries;
    const int count = _errorLogs.rowCount();
    entries.reserve(count);
    for (int row = 0; row < count; ++row) {
        // A view row is not a source row, so each one is mapped back through the sorted model.
        entries.append(_sourceLogs.At(_errorLogs.mapToSource(_errorLogs.index(row, 0)).row()));
    }
    return entries;
}
