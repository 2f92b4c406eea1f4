#pragma once

#include "core/async/Clock.h"
#include "core/model/RunRecord.h"

#include <QString>
#include <QTimeZone>
#include <chrono>
#include <optional>

class JobConfig;

// Whether a job needs the user's attention, and why: its schedule cannot run, its last run
// ended in an error or could not start, a scheduled occurrence passed without a run starting,
// or the job has waited in the queue too long. Stateless; callable from any thread with a job
// that does not change meanwhile.
class JobHealth {
public:
    // In order of precedence: a job with several problems is shown with the first.
    enum class Problem {
        None,
        UnusableSchedule,
        Failed,
        Overdue,
    };

    // How long after an occurrence a run may still start before the job counts as overdue.
    static constexpr std::chrono::minutes OverdueGrace{10};

    // Where the job stands in the execution pipeline.
    struct PipelineState {
        // Waiting in the queue since then; none while running or outside the pipeline.
        std::optional<QDateTime> QueuedSince;
        bool IsRunning = false;
    };

    // `lastRun` is the job's stored last run, if any. An occurrence is missed when it comes
    // after the job's last run ended (a run that started after it has ended after it too);
    // a job that never ran has nothing to measure from and is never overdue. A running job has
    // started its run and is not overdue; a queued one is overdue once it has waited longer
    // than the grace, whatever brought it there.
    static Problem Of(const JobConfig& job, const std::optional<RunRecord>& lastRun,
                      const Clock& clock, const QTimeZone& timeZone, const PipelineState& pipeline);
    // A job outside the pipeline.
    static Problem Of(const JobConfig& job, const std::optional<RunRecord>& lastRun,
                      const Clock& clock, const QTimeZone& timeZone);

    // The reason in the user's language, for the job list, the tray and the notification.
    static QString Reason(Problem problem);
};
