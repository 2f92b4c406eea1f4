/*
 * Observes a cancellation state, or none for a default token. Register stores a callback there,
 * either bare, to run inside Cancel, or behind a BoundCallback, whose Post takes it to the
 * context's thread.
 */
#include "core/async/CancellationToken.h"

#include "core/async/BoundCallback.h"
#include "core/async/CancellationState.h"
#include "core/async/OperationCanceledError.h"

#include <utility>

CancellationToken::CancellationToken() = default;

CancellationToken::CancellationToken(std::shared_ptr<CancellationState> state)
    : _state(std::move(state)) {}

bool CancellationToken::IsCancellationRequested() const {
    return _state && _state->IsCancellationRequested();
}

void CancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) {
        throw OperationCanceledError();
    }
}

CancellationRegistration CancellationToken::Register(std::function<void()> callback) const {
    if (!_state) {
        return {};
    }
    // Passes a copy, because the original is still needed for the direct call when Add returns 0.
    const std::uint64_t id = _state->Add(callback);
    if (id == 0) {
        callback();
        return {};
    }
    return CancellationRegistration(_state, id);
}

CancellationRegistration CancellationToken::Register(QObject* context,
                                                     std::function<void()> callback) const {
    if (!_state) {
        return {};
    }
    std::shared_ptr<BoundCallback> bound = BoundCallback::Create(context, std::move(callback));
    const std::uint64_t id = _state->Add([bound] { bound->Post(); });
    if (id == 0) {
        bound->Post();
    }
    // Carries the bound callback even with id 0, so that disposing can still drop a post waiting
    // in the event queue.
    return CancellationRegistration(_state, id, std::move(bound));
}

CancellationToken CancellationToken::None() {
    return {};
}
