#pragma once

#include "core/async/Clock.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

// Runs an action once a burst of requests has settled: each request cancels the pending wait
// and starts a new one of `delay`; when a wait runs out, the action runs. Actions never overlap:
// a wait that runs out while the action is running makes it run again right after. The action's
// failures are swallowed (background saves are silent by design).
//
// Lives on a thread with a Qt event loop (the UI thread in the app) and is used there; Request
// may also be called from other threads. Destroying it cancels the pending wait and drops a run
// that was due, so the action never starts once the debouncer is gone and may use its owner
// freely; an action that is running finishes on its own and must touch only shared state after
// its first suspension (see JobStore::WriteSnapshotAsync).
class Debouncer {
public:
    Debouncer(Clock clock, std::chrono::milliseconds delay, std::function<QCoro::Task<>()> action);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    // (Re)starts the wait; a pending wait is cancelled. Called on another thread, the request is
    // handed to the owner thread's event loop and takes effect there.
    void Request();

    // True from a request until the action it leads to starts.
    bool IsPending() const;
    // True while the action runs.
    bool IsRunning() const;

    // Runs a pending action now (its wait is cancelled) and completes when it and any action
    // already running have finished; used at exit so that pending saves are never lost.
    QCoro::Task<> FlushAsync();

private:
    struct State;

    // Over the state alone, which a flush keeps while the debouncer may go.
    static QCoro::Task<> FlushAsync(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
