/*
 * Owns one entry in a cancellation state's callback list and takes it out on disposal, destruction
 * or assignment. A move hands over the entry's id with the state, so one object alone removes it.
 */
#include "core/async/CancellationRegistration.h"

#include "core/async/BoundCallback.h"
#include "core/async/CancellationState.h"

#include <utility>

CancellationRegistration::CancellationRegistration(std::shared_ptr<CancellationState> state,
                                                   std::uint64_t id,
                                                   std::shared_ptr<BoundCallback> bound)
    : _state(std::move(state))
    , _id(id)
    , _bound(std::move(bound)) {}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : _state(std::move(other._state))
    , _id(std::exchange(other._id, 0))
    , _bound(std::move(other._bound)) {}

CancellationRegistration&
CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        // Without this the old entry would stay registered, with nobody left holding its id.
        Dispose();
        _state = std::move(other._state);
        _id = std::exchange(other._id, 0);
        _bound = std::move(other._bound);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() {
    Dispose();
}

void CancellationRegistration::Dispose() {
    if (_state) {
        // Emptied before Remove, so a nested or repeated Dispose finds no state and skips the
        // removal.
        auto state = std::move(_state);
        const std::uint64_t id = std::exchange(_id, 0);
        // Id 0 means the state was already cancelled and stored nothing.
        if (id != 0) {
            state->Remove(id);
        }
    }
    // After the removal, so that no Post can follow the drop.
    if (auto bound = std::move(_bound)) {
        bound->Drop();
    }
}
