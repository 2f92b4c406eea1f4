#pragma once

#include <QByteArray>
#include <QStringList>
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

    // Runs `arguments` (the program first, found on PATH) to its end and returns its exit code,
    // or -1 when it could not start or did not end by itself. A plain fork: QProcess starts its
    // children with a memory-sharing clone, which ThreadSanitizer takes for this process forking,
    // and it then loses the order of later hand-overs between threads.
    static int Run(const QStringList& arguments);
};
