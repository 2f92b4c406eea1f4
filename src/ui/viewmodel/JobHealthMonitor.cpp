/*
 * Judges the listed jobs and publishes the verdicts in three ways: a reason on each job, the
 * attention list and a signal for each new problem. Update builds fresh collections, compares them
 * with those of the last update and stores them before it emits, so a listener that reads
 * Attention() sees the new state.
 */
#include "ui/viewmodel/JobHealthMonitor.h"

#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/store/RunHistory.h"

using namespace std::chrono_literals;

JobHealthMonitor::JobHealthMonitor(const JobListModel& jobs, const RunHistory& history, Clock clock,
                                   QTimeZone timeZone, PipelineStateOf pipelineStateOf,
                                   QObject* parent)
    : QObject(parent)
    , _jobs(jobs)
    , _history(history)
    , _clock(std::move(clock))
    , _timeZone(std::move(timeZone))
    , _pipelineStateOf(std::move(pipelineStateOf)) {
    _refresh.setInterval(1min);
    connect(&_refresh, &QTimer::timeout, this, &JobHealthMonitor::Update);
    _refresh.start();
}

void JobHealthMonitor::Update() {
    QList<AttentionSummary::Entry> attention;
    QHash<QString, JobHealth::Problem> problems;
    QList<std::pair<JobConfig*, JobHealth::Problem>> appeared;
    for (int row = 0; row < _jobs.Count(); ++row) {
        JobConfig* job = _jobs.At(row);
        const JobHealth::Problem problem = JobHealth::Of(
            *job, _history.LastRun(job->Id()), _clock, _timeZone,
            _pipelineStateOf ? _pipelineStateOf(job->Id()) : JobHealth::PipelineState{});
        // Set before healthy jobs are skipped, so that the reason of a problem that is over gets
        // replaced.
        job->SetAttentionReason(JobHealth::Reason(problem));
        if (problem == JobHealth::Problem::None) {
            continue;
        }
        attention.append({job->Name(), problem});
        problems.insert(job->Id(), problem);
        // A job without an entry counts as healthy. A change from one problem to another is new as
        // well, not only the step from healthy to a problem.
        if (_problems.value(job->Id(), JobHealth::Problem::None) != problem) {
            appeared.append({job, problem});
        }
    }
    _problems = std::move(problems);
    // The sizes are compared first because std::equal reads as many old entries as there are new
    // ones.
    const bool changed = attention.size() != _attention.size() ||
                         !std::equal(attention.begin(), attention.end(), _attention.begin(),
                                     [](const auto& a, const auto& b) {
                                         return a.JobName == b.JobName && a.Problem == b.Problem;
                                     });
    _attention = std::move(attention);
    if (changed) {
        Q_EMIT AttentionChanged();
    }
    if (!_isAnnouncing) {
        return;
    }
    for (const auto& [job, problem] : appeared) {
        Q_EMIT ProblemAppeared(job->Id(), job->Name(), problem);
    }
}

void JobHealthMonitor::StartAnnouncing() {
    if (_isAnnouncing) {
        return;
    }
    _isAnnouncing = true;
    // Judged afresh, so that every problem there is now counts as new.
    _problems.clear();
    Update();
}
