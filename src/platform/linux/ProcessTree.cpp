/*
 * Makes a started program leader of its own process group, so one signal to the negated id reaches
 * its whole group.
 */
#include "platform/ProcessTree.h"

#include <QProcess>
#include <csignal>
#include <unistd.h>

void ProcessTree::StartInNewGroup(QProcess& process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void ProcessTree::RequestEnd(qint64 processId) {
    // Zero would signal the app's own group.
    if (processId > 0) {
        ::kill(-static_cast<pid_t>(processId), SIGTERM);
    }
}

void ProcessTree::Kill(qint64 processId) {
    if (processId > 0) {
        ::kill(-static_cast<pid_t>(processId), SIGKILL);
    }
}
