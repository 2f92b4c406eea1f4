/*
 * Builds the tooltip in one pass that both collects the named lines and counts the problems.
 */
#include "core/schedule/AttentionSummary.h"

#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

QString AttentionSummary::TooltipText(const QString& title, const QList<Entry>& entries) {
    QStringList lines{title};
    qsizetype problems = 0;
    for (const Entry& entry : entries) {
        if (entry.Problem == JobHealth::Problem::None) {
            continue;
        }
        // Counts problems beyond the limit too, since the last line needs the total: 7 problems
        // give five named lines, then a remainder of 2.
        if (++problems <= MaxNamed) {
            lines.append(
                CompositeFormat::Format(AppStrings::TrayTooltipAttention(),
                                        {entry.JobName, JobHealth::Reason(entry.Problem)}));
        }
    }
    if (problems > MaxNamed) {
        lines.append(CompositeFormat::Format(AppStrings::TrayTooltipMore(),
                                             {QString::number(problems - MaxNamed)}));
    }
    return lines.join(u'\n');
}
