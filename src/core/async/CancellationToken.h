#pragma once

#include "core/async/CancellationRegistration.h"

#include <functional>
#include <memory>

class CancellationState;
class QObject;

// The observing side of a CancellationSource; cheap to copy and safe to use from any thread.
// A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken();
    explicit CancellationToken(std::shared_ptr<CancellationState> state);

    bool IsCancellationRequested() const;
    // Throws OperationCanceledError when cancellation has been requested.
    void ThrowIfCancellationRequested() const;

    // Runs `callback` at once on this thread if cancellation was already requested, otherwise
    // on the thread that cancels, inside its Cancel call. Callbacks of one token run in the
    // order of registration. A token that can never be cancelled never runs it.
    [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;

    // Runs `callback` on the thread of `context`, through its event loop, once cancellation is
    // requested: never inside Cancel or Register, whichever thread cancels, and also when the
    // token is cancelled already. It is dropped if `context` is destroyed first, and it never
    // runs once the registration is disposed on the context's thread. Use this wherever a
    // cancellation must act on an object of one thread (resume a coroutine, stop a timer, kill
    // a process, abort a reply); `context` is often an object owned by the waiting code.
    [[nodiscard]] CancellationRegistration Register(QObject* context,
                                                    std::function<void()> callback) const;

    static CancellationToken None();

    // True when both observe the same source (or both are None).
    friend bool operator==(const CancellationToken& a, const CancellationToken& b) {
        return a._state == b._state;
    }

private:
    friend class CancellationSource;
    std::shared_ptr<CancellationState> _state;
};
