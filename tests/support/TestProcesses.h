#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <chrono>

// Looks at processes the tests start (and those they start in turn).
class TestProcesses {
public:
    // Whether `pid` names a process that has not ended; a zombie, which only waits for its
    // parent to collect it, has ended.
    static bool IsAlive(qint64 pid);

    // Waits until a child of `parent` runs the program `name` (as the system shows it, at most
    // 15 characters) and returns its id, or 0 after `timeout`. Looks every half millisecond, so
    // that a child that runs briefly is found, and handles the calling thread's events meanwhile.
    static qint64 WaitForChild(qint64 parent, const QByteArray& name,
                               std::chrono::milliseconds timeout);
};
