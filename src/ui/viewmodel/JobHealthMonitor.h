#pragma once

#include "core/async/Clock.h"
#include "core/schedule/AttentionSummary.h"
#include "core/schedule/JobHealth.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <functional>

class JobListModel;
class RunHistory;

// Keeps each listed job's AttentionReason current from JobHealth and tells the tray which jobs
// need attention. Updates when asked and once a minute, so that a missed occurrence shows
// without any other change. Lives on the UI thread.
class JobHealthMonitor : public QObject {
    Q_OBJECT

public:
    // Where a job stands in the execution pipeline, by job Id.
    using PipelineStateOf = std::function<JobHealth::PipelineState(const QString& jobId)>;

    JobHealthMonitor(const JobListModel& jobs, const RunHistory& history, Clock clock,
                     QTimeZone timeZone = QTimeZone::systemTimeZone(),
                     PipelineStateOf pipelineStateOf = {}, QObject* parent = nullptr);

    // Judges every listed job again.
    void Update();

    // Starts announcing problems with ProblemAppeared, at once for every problem there is now:
    // called once the stored data is in, so that the verdicts made while it loads (an overdue
    // job whose failed run is still being read) are not announced. Later calls do nothing.
    void StartAnnouncing();

    // The jobs with a problem at the last update, in list order.
    const QList<AttentionSummary::Entry>& Attention() const { return _attention; }

Q_SIGNALS:
    // Attention() changed.
    void AttentionChanged();
    // A job has a problem it did not have at the last update, once announcing has started; once
    // per job per problem: a problem that persists is not announced again, one that returns after
    // the job was healthy is.
    void ProblemAppeared(const QString& jobId, const QString& jobName, JobHealth::Problem problem);

private:
    const JobListModel& _jobs;
    const RunHistory& _history;
    Clock _clock;
    QTimeZone _timeZone;
    PipelineStateOf _pipelineStateOf;
    QTimer _refresh;
    QList<AttentionSummary::Entry> _attention;
    // The problem each job had at the last update, by job Id.
    QHash<QString, JobHealth::Problem> _problems;
    bool _isAnnouncing = false;
};
