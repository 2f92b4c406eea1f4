#pragma once

#include "core/async/Clock.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/ProgressReport.h"

#include <QAnyStringView>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Turns robocopy's output lines, one run's worth, into error entries and throttled progress
// reports. Lines arrive one at a time on the thread that reads the output.
class RobocopyLineHandler {
public:
    using ProgressCallback = std::function<void(const ProgressReport&)>;
    using ErrorCallback = std::function<void(const ErrorLogItem&)>;

    // Progress is reported when more than this has passed since the start or the last report.
    static constexpr std::chrono::milliseconds ProgressInterval{1000};

    // `uiUpdateLock` serialises the throttle of every run of one runner.
    RobocopyLineHandler(QString jobName, Clock clock, std::shared_ptr<std::mutex> uiUpdateLock,
                        ProgressCallback onProgress, ErrorCallback onErrorFound);

    // Blank and separator lines are skipped; every other line is counted, an error line is
    // reported at once, and progress at most once per interval.
    void HandleLine(QAnyStringView line);

    qint64 ProcessedFiles() const { return _processedFiles.load(); }

private:
    template <typename Text>
    void HandleText(Text line);
    void ReportError(QAnyStringView line);
    void ReportProgress(QAnyStringView line);

    const QString _jobName;
    Clock _clock;
    const std::shared_ptr<std::mutex> _uiUpdateLock;
    const ProgressCallback _onProgress;
    const ErrorCallback _onErrorFound;
    // Written by the reading thread only.
    std::atomic<qint64> _processedFiles{0};
    std::chrono::milliseconds _lastTickCount;
    // While the coarse tick count is this close to the last report, no report can be due.
    const std::chrono::milliseconds _quietInterval;
};
