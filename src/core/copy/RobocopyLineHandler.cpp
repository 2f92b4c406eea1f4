#include "core/copy/RobocopyLineHandler.h"

#include "core/async/Clock.h"
#include "core/copy/RobocopyErrorMarkers.h"
#include "core/text/AppStrings.h"

#include <type_traits>

namespace {

// QStringView::trimmed, inline for either kind of view: QChar::isSpace of a code unit.
template <typename Text>
Text Trimmed(Text text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && QChar(text.at(begin)).isSpace()) {
        ++begin;
    }
    while (end > begin && QChar(text.at(end - 1)).isSpace()) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

} // namespace

RobocopyLineHandler::RobocopyLineHandler(QString jobName, Clock clock,
                                         std::shared_ptr<std::mutex> uiUpdateLock,
                                         ProgressCallback onProgress, ErrorCallback onErrorFound)
    : _jobName(std::move(jobName))
    , _clock(clock)
    , _uiUpdateLock(std::move(uiUpdateLock))
    , _onProgress(std::move(onProgress))
    , _onErrorFound(std::move(onErrorFound))
    , _lastTickCount(clock.TickCount())
    , _quietInterval(ProgressInterval - clock.CoarseTickLag()) {}

void RobocopyLineHandler::HandleLine(QAnyStringView line) {
    line.visit([this](auto text) { HandleText(text); });
}

template <typename Text>
void RobocopyLineHandler::HandleText(Text line) {
    if constexpr (std::is_same_v<Text, QUtf8StringView>) {
        const QString decoded = line.toString();
        HandleText(QStringView(decoded));
    } else {
        const Text trimmed = Trimmed(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'-')) {
            return;
        }
        if (RobocopyErrorMarkers::IsRobocopyErrorLine(trimmed)) {
            ReportError(trimmed);
        }
        _processedFiles.store(_processedFiles.load(std::memory_order_relaxed) + 1,
                              std::memory_order_relaxed);
        // Reading the precise clock on every line of a flood costs more than the rest of the
        // line's handling; the coarse one rules out a due report nearly always.
        if (_clock.CoarseTickCount() - _lastTickCount <= _quietInterval) {
            return;
        }
        ReportProgress(trimmed);
    }
}

void RobocopyLineHandler::ReportError(QAnyStringView line) {
    ErrorLogItem item(_clock.Now());
    item.JobName = _jobName;
    item.FilePath = line.toString();
    item.Message = AppStrings::MsgTransferErrorDetected();
    item.LogType = ErrorLogItem::LogTypeError();
    if (_onErrorFound) {
        _onErrorFound(item);
    }
}

// Only the reading thread touches _lastTickCount, so the lock, which serialises the reports of
// all runs of one runner, is taken only when a report may be due.
void RobocopyLineHandler::ReportProgress(QAnyStringView line) {
    std::lock_guard lock(*_uiUpdateLock);
    const auto now = _clock.TickCount();
    if (now - _lastTickCount > ProgressInterval) {
        _lastTickCount = now;
        if (_onProgress) {
            _onProgress(ProgressReport{.IsScanning = true,
                                       .Percent = 0,
                                       .ProcessedFiles = _processedFiles.load(),
                                       .TotalFiles = 0,
                                       .CurrentFile = line.toString()});
        }
    }
}
