#pragma once

#include <QDateTime>
#include <QTimeZone>

class JobConfig;

// Tells at start-up whether a job's schedule came due while the app was not running: whether an
// occurrence falls after both its last run and the moment its schedule was last saved, and no
// later than now. One answer however many occurrences passed, so a job closed over a week of
// nightly times is caught up by one run.
class MissedRunCheck {
public:
    // False for a disabled job, one never saved with a schedule (ScheduleSavedAt absent), and
    // one whose cron text is unusable. The occurrences are read in `timeZone`.
    static bool IsRunMissed(const JobConfig& job, const QDateTime& now,
                            const QTimeZone& timeZone = QTimeZone::systemTimeZone());
};
