#include "core/async/CancellationToken.h"

#include "core/async/CancellationState.h"
#include "core/async/OperationCanceledError.h"

#include <utility>

CancellationToken::CancellationToken() = default;

CancellationToken::CancellationToken(std::shared_ptr<CancellationState> state)
    : _state(std::move(state)) {}

bool CancellationToken::IsCancellationRequested() const {
    return _state && _state->IsCancellationRequested();
}

bool CancellationToken::CanBeCanceled() const {
    return _state != nullptr;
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
    const std::uint64_t id = _state->Add(callback);
    if (id == 0) {
        callback();
        return {};
    }
    return CancellationRegistration(_state, id);
}

CancellationToken CancellationToken::None() {
    return {};
}
