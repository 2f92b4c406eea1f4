#pragma once

#include <QtGlobal>

// Looks at processes the tests start (and those they start in turn).
class TestProcesses {
public:
    // Whether `pid` names a process that has not ended; a zombie, which only waits for its
    // parent to collect it, has ended.
    static bool IsAlive(qint64 pid);
};
