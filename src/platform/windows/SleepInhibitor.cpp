#include "platform/SleepInhibitor.h"

#include <windows.h>

namespace {
// The system-required execution state of the calling thread; it lasts until the same thread
// withdraws it or ends.
class ExecutionStateInhibitor : public SleepInhibitor {
public:
    bool Acquire() override {
        if (!_held) {
            _held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
        }
        return _held;
    }

    void Release() override {
        if (_held) {
            SetThreadExecutionState(ES_CONTINUOUS);
            _held = false;
        }
    }

private:
    bool _held = false;
};
} // namespace

std::unique_ptr<SleepInhibitor> SleepInhibitor::ForSystem() {
    return std::make_unique<ExecutionStateInhibitor>();
}
