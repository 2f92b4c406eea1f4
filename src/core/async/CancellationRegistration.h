#pragma once

#include <cstdint>
#include <memory>

class BoundCallback;
class CancellationState;

// A callback registered with a CancellationToken. Move-only; disposing (or destroying) it removes
// the callback. Once Dispose returns the callback is not running and will never run, unless
// Dispose is called from inside that very callback. For a callback bound to a context, that
// holds when Dispose is called on the context's thread.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::shared_ptr<CancellationState> state, std::uint64_t id,
                             std::shared_ptr<BoundCallback> bound = {});
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();

    void Dispose();

private:
    std::shared_ptr<CancellationState> _state;
    std::uint64_t _id = 0;
    std::shared_ptr<BoundCallback> _bound;
};
