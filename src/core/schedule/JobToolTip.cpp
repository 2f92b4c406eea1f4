/*
 * Builds a tooltip line by line: first how the last run went, then what the schedule will do next.
 * Text returns early when the schedule is off or yields no date, while Moment and Outcome word the
 * single parts. Dates and the result summary share one culture, and the cron search and the
 * displayed times share one time zone.
 */
#include "core/schedule/JobToolTip.h"

#include "core/copy/RunResultFormat.h"
#include "core/model/JobConfig.h"
#include "core/schedule/CronExpression.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

#include <QLocale>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString Moment(const QDateTime& moment, const QTimeZone& timeZone, const QLocale& culture) {
    return culture.toString(moment.toTimeZone(timeZone), u"yyyy/MM/dd (ddd) HH:mm"_s);
}

// The outcome as the job's status put it when the run ended.
QString Outcome(const RunRecord& record) {
    // Negative codes are sorted out first: -1 gives the system error text, while 3 gives the
    // success text and 8 the error text, both with the code passed in.
    if (record.ExitCode < 0) {
        return AppStrings::StatusJobSystemError();
    }
    return CompositeFormat::Format(record.ExitCode > 7 ? AppStrings::StatusJobCompletedError()
                                                       : AppStrings::StatusJobCompletedSuccess(),
                                   {QString::number(record.ExitCode)});
}

} // namespace

QString JobToolTip::Text(const JobConfig& job, const std::optional<RunRecord>& lastRun,
                         const Clock& clock, const QTimeZone& timeZone) {
    const QLocale culture = AppStrings::Culture().value_or(QLocale());
    QStringList lines;
    if (lastRun) {
        lines.append(CompositeFormat::Format(
            AppStrings::JobTooltipLastRun(),
            {Moment(lastRun->EndTime, timeZone, culture), Outcome(*lastRun)}));
        // A run that did not get to robocopy has no result to sum up.
        if (lastRun->ExitCode >= 0) {
            lines.append(RunResultFormat::Summary(lastRun->Result, culture));
        }
    } else {
        lines.append(AppStrings::JobTooltipNoRun());
    }

    // Leaves before the cron text is parsed, so a job that is switched off never shows a parse
    // error.
    if (!job.IsEnabled()) {
        lines.append(AppStrings::JobTooltipScheduleOff());
        return lines.join(u'\n');
    }
    const Result<CronExpression> parsed = CronExpression::Parse(job.CronExpression());
    QList<QDateTime> nextRuns;
    if (parsed) {
        QDateTime from = clock.Now().toUTC();
        // Each hit becomes the start of the next search, which moves on because Next looks
        // strictly after its start. A schedule that runs out of dates ends the loop early with
        // those found.
        while (nextRuns.size() < NextRunCount) {
            const std::optional<QDateTime> next = parsed->Next(from, timeZone);
            if (!next) {
                break;
            }
            nextRuns.append(*next);
            from = *next;
        }
    }
    if (nextRuns.isEmpty()) {
        lines.append(AppStrings::LblScheduleUnusable());
        // An error is there to read only when parsing failed; a text that parsed but found no date
        // gets its own reason.
        lines.append(parsed ? AppStrings::ErrCronNeverDue() : parsed.Error());
        return lines.join(u'\n');
    }
    lines.append(AppStrings::JobTooltipNextRuns());
    for (const QDateTime& next : nextRuns) {
        lines.append(Moment(next, timeZone, culture));
    }
    return lines.join(u'\n');
}
