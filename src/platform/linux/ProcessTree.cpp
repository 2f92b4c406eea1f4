#include "platform/ProcessTree.h"

#include <QProcess>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds PollInterval(20);

bool GroupExists(pid_t group) {
    return ::kill(-group, 0) == 0;
}

} // namespace

void ProcessTree::StartInNewGroup(QProcess& process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void ProcessTree::Terminate(qint64 processId, std::chrono::milliseconds grace) {
    const auto group = static_cast<pid_t>(processId);
    if (group <= 0 || ::kill(-group, SIGTERM) != 0) {
        return;
    }
    // The caller may be the UI thread: the grace is waited out on a thread of its own, which
    // ends as soon as the group is gone.
    std::thread([group, grace] {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (GroupExists(group)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(-group, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(PollInterval);
        }
    }).detach();
}
