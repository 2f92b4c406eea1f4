#include "core/async/CancellationRegistration.h"

#include "core/async/CancellationState.h"

#include <utility>

CancellationRegistration::CancellationRegistration(std::shared_ptr<CancellationState> state,
                                                   std::uint64_t id)
    : _state(std::move(state))
    , _id(id) {}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : _state(std::move(other._state))
    , _id(std::exchange(other._id, 0)) {}

CancellationRegistration&
CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        Dispose();
        _state = std::move(other._state);
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() {
    Dispose();
}

void CancellationRegistration::Dispose() {
    if (_state) {
        auto state = std::move(_state);
        state->Remove(std::exchange(_id, 0));
    }
}
