/*
 * Hands out tokens on one shared cancellation state and forwards Cancel to it. A linked source
 * registers a callback with both parents and gives those registrations to its own state, so they
 * end with that state at the latest.
 */
#include "core/async/CancellationSource.h"

#include "core/async/CancellationState.h"

#include <vector>

CancellationSource::CancellationSource()
    : _state(std::make_shared<CancellationState>()) {}

CancellationSource CancellationSource::CreateLinked(const CancellationToken& a,
                                                    const CancellationToken& b) {
    CancellationSource linked;
    // The parents hold only a weak reference, so a forgotten linked source does not live on
    // in their callback lists.
    std::weak_ptr<CancellationState> weak = linked._state;
    auto cancelLinked = [weak] {
        if (auto state = weak.lock()) {
            state->Cancel();
        }
    };
    auto links = std::make_shared<std::vector<CancellationRegistration>>();
    for (const CancellationToken* parent : {&a, &b}) {
        // A parent that is already cancelled runs cancelLinked right here, so the linked source is
        // returned cancelled. A default token yields an empty registration.
        links->push_back(parent->Register(cancelLinked));
    }
    linked._state->KeepLinks(std::move(links));
    return linked;
}

CancellationToken CancellationSource::Token() const {
    return CancellationToken(_state);
}

void CancellationSource::Cancel() {
    _state->Cancel();
}

bool CancellationSource::IsCancellationRequested() const {
    return _state->IsCancellationRequested();
}
