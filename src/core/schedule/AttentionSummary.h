#pragma once

#include "core/schedule/JobHealth.h"

#include <QList>
#include <QString>

// The tray's tooltip: the app's title, then one line per job that needs attention with its
// reason, at most MaxNamed of them and then how many more there are.
class AttentionSummary {
public:
    static constexpr qsizetype MaxNamed = 5;

    struct Entry {
        QString JobName;
        JobHealth::Problem Problem = JobHealth::Problem::None;
    };

    // Entries without a problem are left out; only the title when none is left.
    static QString TooltipText(const QString& title, const QList<Entry>& entries);
};
