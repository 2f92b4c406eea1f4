#include "platform/ProcessTree.h"

#include <QProcess>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds PollInterval(20);

bool GroupExists(pid_t group) {
    return ::kill(-group, 0) == 0;
}

// The trees still in their grace, so that the app can wait for them before it ends.
struct PendingTerminations {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

PendingTerminations& Pending() {
    // Never destroyed: a watcher may still finish while the process ends.
    static auto* pending = new PendingTerminations;
    return *pending;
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
    {
        std::lock_guard lock(Pending().mutex);
        ++Pending().count;
    }
    std::thread([group, grace] {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (GroupExists(group)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(-group, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(PollInterval);
        }
        std::lock_guard lock(Pending().mutex);
        --Pending().count;
        Pending().ended.notify_all();
    }).detach();
}

void ProcessTree::WaitForTerminations() {
    std::unique_lock lock(Pending().mutex);
    Pending().ended.wait(lock, [] { return Pending().count == 0; });
}

bool ProcessTree::AreTerminationsPending() {
    std::lock_guard lock(Pending().mutex);
    return Pending().count > 0;
}
