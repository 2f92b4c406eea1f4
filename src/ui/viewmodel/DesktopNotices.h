#pragma once

#include "core/schedule/JobHealth.h"
#include "platform/DesktopNotifier.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class AppSettings;

// Chooses the desktop notifications by the settings' desktop notification mode: a job that newly
// needs attention (as JobHealthMonitor announces it, once per job per problem) unless the mode
// is Off, and with EveryRun also the end of every run. Each notice is titled with the job's name.
// Lives on the UI thread.
class DesktopNotices : public QObject {
    Q_OBJECT

public:
    // `settings` is read at every decision: the record may be replaced.
    explicit DesktopNotices(std::function<const AppSettings&()> settings,
                            QObject* parent = nullptr);

    // The reason is the body.
    void OnProblemAppeared(const QString& jobId, const QString& jobName,
                           JobHealth::Problem problem);
    // The status is the body's first line, the result's summary its second.
    void OnRunEnded(const QString& jobId, const QString& jobName, const QString& status,
                    const QString& resultSummary, bool hasFailed);

Q_SIGNALS:
    void NoticeRequested(const QString& title, const QString& body, DesktopNotifier::Kind kind);

private:
    std::function<const AppSettings&()> _settings;
    // Jobs whose last announced run end was a failure: the failed-run problem that this run
    // brings is not announced a second time.
    QSet<QString> _announcedFailures;
};
