/*
 * Blocks a set of signals and hands them to one thread, which turns them into stop requests.
 */
#include "engine/SignalWatcher.h"

#include "engine/StopSignal.h"

#include <csignal>

namespace quillmere::robocopy {

namespace {

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Sent by the destructor to end the watcher.
    sigaddset(&set, SIGUSR1);
    return set;
}

} // namespace

SignalWatcher::SignalWatcher(StopSignal& stop) {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The set is copied because the constructor's local is gone by the time the thread uses it.
    // The stop object is held by reference and must outlive the watcher.
    _thread = std::thread([set, &stop] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || signal == SIGUSR1) {
                return;
            }
            stop.RequestStop();
        }
    });
}

SignalWatcher::~SignalWatcher() {
    // The signal is blocked, so it stays pending until sigwait takes it, even if the watcher is
    // busy just then.
    pthread_kill(_thread.native_handle(), SIGUSR1);
    _thread.join();
}

} // namespace quillmere::robocopy
