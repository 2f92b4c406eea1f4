#pragma once

#include "core/async/CancellationRegistration.h"

#include <functional>
#include <memory>

class CancellationState;

// The observing side of a CancellationSource; cheap to copy and safe to use from any thread.
// A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken();
    explicit CancellationToken(std::shared_ptr<CancellationState> state);

    bool IsCancellationRequested() const;
    bool CanBeCanceled() const;
    // Throws OperationCanceledError when cancellation has been requested.
    void ThrowIfCancellationRequested() const;

    // Runs `callback` at once on this thread if cancellation was already requested, otherwise
    // on the thread that cancels, inside its Cancel call. Callbacks of one token run in the
    // order of registration. A token that can never be cancelled never runs it.
    [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;

    static CancellationToken None();

    // True when both observe the same source (or both are None).
    friend bool operator==(const CancellationToken& a, const CancellationToken& b) {
        return a._state == b._state;
    }

private:
    friend class CancellationSource;
    std::shared_ptr<CancellationState> _state;
};
