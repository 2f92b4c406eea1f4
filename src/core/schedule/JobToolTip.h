#pragma once

#include "core/async/Clock.h"
#include "core/model/RunRecord.h"

#include <QString>
#include <QTimeZone>
#include <optional>

class JobConfig;

// The text shown when the pointer rests on a job in the list: the job's last run from the run
// history (when it ended, its outcome and its result's summary) and its next three run times,
// or why it has none (its schedule is off, or cannot run and why). In the culture AppStrings
// looks its texts up in. Stateless; callable from any thread with a job that does not change
// meanwhile.
class JobToolTip {
public:
    static constexpr int NextRunCount = 3;

    static QString Text(const JobConfig& job, const std::optional<RunRecord>& lastRun,
                        const Clock& clock, const QTimeZone& timeZone);
};
