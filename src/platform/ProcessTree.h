#pragma once

#include <QtGlobal>

class QProcess;

// A program started through QProcess together with every process it starts in turn, so that
// stopping it leaves nothing behind. (PipedProcess ends its own trees.)
class ProcessTree {
public:
    // Call before `process` starts: on Linux the program becomes the leader of a process group
    // of its own, which its descendants join unless they leave it on purpose.
    static void StartInNewGroup(QProcess& process);

    // Asks the tree of the started program `processId` to end: SIGTERM to its group, so that
    // each process may clean up. Windows: the tree is ended at once, as by Kill. Failures, such
    // as a tree that has already ended, are ignored; callable from any thread.
    static void RequestEnd(qint64 processId);

    // Ends what is left of the tree at once (SIGKILL to its group). Only while the program has
    // not been collected, so that its group's id cannot be another's. Failures are ignored.
    static void Kill(qint64 processId);
};
