/*
 * Turns job problems and run ends into notice requests, filtered by the mode read at each call.
 * The two handlers share _announcedFailures: OnRunEnded marks a job whose failed run it announced,
 * and OnProblemAppeared uses up that mark to drop the Failed problem of the same run, which
 * therefore has to arrive second.
 */
#include "ui/viewmodel/DesktopNotices.h"

#include "core/model/AppSettings.h"

using Mode = AppSettings::DesktopNotificationMode;

DesktopNotices::DesktopNotices(std::function<const AppSettings&()> settings, QObject* parent)
    : QObject(parent)
    , _settings(std::move(settings)) {}

void DesktopNotices::OnProblemAppeared(const QString& jobId, const QString& jobName,
                                       JobHealth::Problem problem) {
    // remove() is true only if the mark was there, so one mark silences one problem.
    if (problem == JobHealth::Problem::Failed && _announcedFailures.remove(jobId)) {
        return;
    }
    if (problem == JobHealth::Problem::None ||
        _settings().EffectiveDesktopNotificationMode() == Mode::Off) {
        return;
    }
    Q_EMIT NoticeRequested(jobName, JobHealth::Reason(problem), DesktopNotifier::Kind::Warning);
}

void DesktopNotices::OnRunEnded(const QString& jobId, const QString& jobName, const QString& status,
                                const QString& resultSummary, bool hasFailed) {
    if (_settings().EffectiveDesktopNotificationMode() != Mode::EveryRun) {
        // The run end is silent in this mode, so a mark left from EveryRun would swallow the only
        // notice of the failure.
        _announcedFailures.remove(jobId);
        return;
    }
    if (hasFailed) {
        _announcedFailures.insert(jobId);
    } else {
        _announcedFailures.remove(jobId);
    }
    const QString body = resultSummary.isEmpty() ? status : status + u'\n' + resultSummary;
    Q_EMIT NoticeRequested(jobName, body,
                           hasFailed ? DesktopNotifier::Kind::Warning
                                     : DesktopNotifier::Kind::Information);
}
