#pragma once

#include "common/Result.h"
#include "core/async/AsyncSemaphore.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/LogListModel.h"
#include "core/model/SortedLogModel.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class Debouncer;

// The application's record of what happened to its jobs: the entries in append order, a view
// of them newest first, the capped and debounced saving to logs.json, loading and CSV export.
// Lives on the UI thread; only AddLog may be called from other threads.
class LogBook : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds SaveDelay{500};

    // `effectiveCap` yields the cap in force (AppSettings::EffectiveMaxLogCount); it is read
    // whenever the cap is applied.
    LogBook(QString logsFile, std::function<int()> effectiveCap, Clock clock,
            QObject* parent = nullptr);
    ~LogBook() override;

    // The entries in append order, oldest first.
    LogListModel* SourceLogs() { return &_sourceLogs; }
    // The entries newest first, following every change of the source at once.
    SortedLogModel* ErrorLogs() { return &_errorLogs; }

    // Callable from any thread: the entry is made on the UI thread, stamped with the time it is
    // made there, then appended like a batch of one.
    void AddLog(const QString& jobName, const QString& filePath, const QString& message,
                const QString& logType);
    // Appends the entries in their order as one range, applies the cap and schedules a save.
    void AppendBatch(QList<ErrorLogItem> entries);
    // Drops the oldest entries beyond the cap, as one range.
    void ApplyCap();
    int EffectiveCap() const;

    // Writes logs.json SaveDelay after the last of a burst of calls. Failures are silent and the
    // next save writes the whole list again. While a load runs, the save waits for its end: the
    // list does not hold the stored history yet, and writing it would drop that history.
    void SaveLogs();
    // Writes a pending save now and completes when no save is pending or running; for exit.
    // During a load it waits for the load first, so that what was logged meanwhile is written.
    QCoro::Task<> FlushAsync();

    // Replaces the entries there were when it began with the newest entries of logs.json; the
    // entries appended while it ran stay after them, as the newest, and the cap applies to the
    // whole. A missing, null or unreadable file leaves the entries as they are; an unreadable
    // one is kept aside as "logs.json.unreadable-<yyyyMMdd-HHmmss>". The file is not rewritten
    // here, unless a save was asked for while it ran.
    QCoro::Task<> LoadLogsAsync();

    // Writes the entries newest first, as they are when the export starts, to `path` as CSV.
    QCoro::Task<Result<>> ExportLogsToCsvAsync(QString path, QLocale culture = QLocale());
    // "ErrorLogs_" + the clock's local time as yyyyMMdd_HHmmss + ".csv".
    QString SuggestedExportFileName() const;

    // The entries in the view's order, newest first.
    QList<ErrorLogItem> ViewSnapshot() const;

private:
    struct SaveTarget;

    void AppendOne(const QString& jobName, const QString& filePath, const QString& message,
                   const QString& logType);
    // The loaded entries, then those appended while the load ran; the cap applies to the whole.
    void MergeLoaded(QList<ErrorLogItem> loaded);
    void EndLoad();
    static QCoro::Task<> WriteSwallowingFailuresAsync(std::shared_ptr<SaveTarget> target,
                                                      QList<ErrorLogItem> snapshot);

    const std::function<int()> _effectiveCap;
    Clock _clock;
    LogListModel _sourceLogs;
    SortedLogModel _errorLogs;
    // The file and _logIoLock, shared with a write that may outlive this object.
    const std::shared_ptr<SaveTarget> _saveTarget;
    const std::unique_ptr<Debouncer> _saveLogs;
    bool _isLoading = false;
    int _appendedWhileLoading = 0;
    bool _isSaveDeferred = false;
    // Held by a load while it runs.
    AsyncSemaphore _loading{1};
    // Last, so that it closes first.
    TaskScope _tasks;
};
