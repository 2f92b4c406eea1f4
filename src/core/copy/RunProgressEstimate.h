#pragma once

#include "core/model/RunResult.h"

#include <QLocale>
#include <QString>
#include <chrono>
#include <optional>

// How far a run has come, measured against the job's previous run: the share of that run's
// counted lines, held below the end until the run has ended, and the time left at that run's
// pace. Without a previous run that counted any line there is nothing to measure against.
// Stateless after construction; callable from any thread.
class RunProgressEstimate {
public:
    // The bar never shows more than this before the run ends, in percent.
    static constexpr double MaximumPercent = 99;

    explicit RunProgressEstimate(std::optional<RunResult> previous = std::nullopt);

    bool IsDeterminate() const { return _previousLines > 0; }
    // 0 to MaximumPercent; 0 when not determinate.
    double Percent(qint64 processedLines) const;
    // The previous run's duration for the share still to go, in whole minutes rounded up and
    // never under one.
    std::chrono::minutes Remaining(qint64 processedLines) const;
    // "[job] about N% — M files so far, ~X min left", in the culture AppStrings uses.
    QString StatusText(const QString& jobName, qint64 processedLines) const;
    QString StatusText(const QString& jobName, qint64 processedLines, const QLocale& culture) const;

private:
    qint64 _previousLines = 0;
    std::chrono::milliseconds _previousDuration{0};
};
