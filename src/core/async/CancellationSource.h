#pragma once

#include "core/async/CancellationToken.h"

#include <memory>

class CancellationState;

// Signals cancellation to its tokens. A copyable handle: copies share one state, like a
// shared_ptr. Safe to use from any thread.
class CancellationSource {
public:
    CancellationSource();

    // A source that is cancelled by its own Cancel and also as soon as `a` or `b` is
    // (at once, if one of them already is). The link ends when the new source is destroyed.
    static CancellationSource CreateLinked(const CancellationToken& a,
                                           const CancellationToken& b = {});

    CancellationToken Token() const;
    // Idempotent: the first call runs the registered callbacks, once, on this thread, and
    // rethrows the first exception one of them threw after all have run.
    void Cancel();
    bool IsCancellationRequested() const;

private:
    std::shared_ptr<CancellationState> _state;
};
