#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the operating system's requests to end the process (SIGTERM, SIGINT and SIGHUP on
// Linux) into a Qt signal delivered on the thread that created this object, so the app can end
// the way its own Exit does instead of being cut off mid-write. One object at a time; while it
// lives it replaces the default handlers, which it restores when destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void TerminationRequested(int signalNumber);

private:
    void OnNotified();

    QSocketNotifier* _notifier = nullptr;
};
