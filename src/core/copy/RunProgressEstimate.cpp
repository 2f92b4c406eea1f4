/*
 * Measures a run by the line count and duration kept from the job's previous run. Percent turns
 * the current count into a capped share, Remaining applies what that share leaves to the old
 * duration, and StatusText puts both into one localized text.
 */
#include "core/copy/RunProgressEstimate.h"

#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

#include <algorithm>
#include <cmath>

RunProgressEstimate::RunProgressEstimate(std::optional<RunResult> previous) {
    if (previous) {
        // A negative count becomes 0, which IsDeterminate treats like having no previous run.
        _previousLines = std::max<qint64>(previous->CountedLines, 0);
        _previousDuration = previous->Duration;
    }
}

double RunProgressEstimate::Percent(qint64 processedLines) const {
    if (!IsDeterminate()) {
        return 0;
    }
    const double share = static_cast<double>(std::max<qint64>(processedLines, 0)) /
                         static_cast<double>(_previousLines);
    // 150 lines against 200 give 75; 250 would give 125 and are held at 99.
    return std::min(share * 100, MaximumPercent);
}

std::chrono::minutes RunProgressEstimate::Remaining(qint64 processedLines) const {
    const double left = 1 - Percent(processedLines) / 100;
    // With a previous run of 10 minutes and 75 percent done, 2.5 minutes are left and 3 are
    // reported.
    const double minutes =
        std::ceil(static_cast<double>(_previousDuration.count()) * left / 60000.0);
    return std::chrono::minutes(std::max<qint64>(static_cast<qint64>(minutes), 1));
}

QString RunProgressEstimate::StatusText(const QString& jobName, qint64 processedLines) const {
    return StatusText(jobName, processedLines, AppStrings::Culture().value_or(QLocale()));
}

QString RunProgressEstimate::StatusText(const QString& jobName, qint64 processedLines,
                                        const QLocale& culture) const {
    // Whole percents, rounded down, so that the text never runs ahead of the run.
    const auto percent = static_cast<qint64>(std::floor(Percent(processedLines)));
    return CompositeFormat::Format(
        AppStrings::Get(u"StatusJobProgressEstimate", culture),
        {jobName, culture.toString(percent), culture.toString(processedLines),
         culture.toString(static_cast<qint64>(Remaining(processedLines).count()))});
}
