#include "core/copy/RobocopyLineHandler.h"

#include "core/async/Clock.h"
#include "core/copy/RobocopyRunner.h"
#include "core/text/AppStrings.h"

RobocopyLineHandler::RobocopyLineHandler(QString jobName, Clock& clock,
                                         std::shared_ptr<std::mutex> uiUpdateLock,
                                         ProgressCallback onProgress, ErrorCallback onErrorFound)
    : _jobName(std::move(jobName))
    , _clock(clock)
    , _uiUpdateLock(std::move(uiUpdateLock))
    , _onProgress(std::move(onProgress))
    , _onErrorFound(std::move(onErrorFound))
    , _lastTickCount(clock.TickCount()) {}

void RobocopyLineHandler::HandleLine(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'-')) {
        return;
    }
    if (RobocopyRunner::IsRobocopyErrorLine(trimmed)) {
        ErrorLogItem item(_clock.Now());
        item.JobName = _jobName;
        item.FilePath = trimmed.toString();
        item.Message = AppStrings::MsgTransferErrorDetected();
        item.LogType = ErrorLogItem::LogTypeError();
        if (_onErrorFound) {
            _onErrorFound(item);
        }
    }
    ++_processedFiles;

    // Only this thread touches _lastTickCount, so the lock, which serialises the reports of all
    // runs of one runner, is taken only when a report is due.
    if (_clock.TickCount() - _lastTickCount <= ProgressInterval) {
        return;
    }
    std::lock_guard lock(*_uiUpdateLock);
    const auto now = _clock.TickCount();
    if (now - _lastTickCount > ProgressInterval) {
        _lastTickCount = now;
        if (_onProgress) {
            _onProgress(ProgressReport{.IsScanning = true,
                                       .Percent = 0,
                                       .ProcessedFiles = _processedFiles.load(),
                                       .TotalFiles = 0,
                                       .CurrentFile = trimmed.toString()});
        }
    }
}
