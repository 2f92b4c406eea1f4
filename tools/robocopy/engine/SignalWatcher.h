#pragma once

#include <pthread.h>
#include <thread>

namespace quillmere::robocopy {

class StopSignal;

// Turns SIGTERM, SIGINT and SIGHUP into a stop request. The signals are blocked in every
// thread and taken by one watcher thread, so no work happens in a signal handler.
// Construct before any other thread starts.
class SignalWatcher {
public:
    explicit SignalWatcher(StopSignal& stop);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    std::thread _thread;
};

} // namespace quillmere::robocopy
