#pragma once

#include <QtGlobal>
#include <chrono>

class QProcess;

// A started program together with every process it starts in turn, so that stopping it
// leaves nothing behind.
class ProcessTree {
public:
    // Call before `process` starts: on Linux the program becomes the leader of a process group
    // of its own, which its descendants join unless they leave it on purpose.
    static void StartInNewGroup(QProcess& process);

    // Asks the tree of the started program `processId` to end (SIGTERM to its group, so each
    // process may clean up) and ends whatever is left of it after `grace` (SIGKILL). Returns at
    // once; callable from any thread. Failures, such as a tree that has already ended, are
    // ignored.
    static void Terminate(qint64 processId, std::chrono::milliseconds grace);

    // Blocks until every tree that Terminate was asked to end is gone or has been ended by
    // force, at most the longest grace of those calls; for the end of the app.
    static void WaitForTerminations();
    // True while a tree that Terminate was asked to end may still be there.
    static bool AreTerminationsPending();
};
