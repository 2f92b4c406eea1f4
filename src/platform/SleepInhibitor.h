#pragma once

#include <memory>

// Keeps the system from suspending on its own while held. The display may still blank and the
// user may still suspend by hand. Calls may wait for a bus round trip, so make them off the UI
// thread, and always from the same thread: on Windows the request belongs to the calling thread.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor();

    // Takes the inhibition if it is not held yet; false when the system offers none.
    virtual bool Acquire() = 0;
    // Gives up what Acquire took; does nothing when nothing is held.
    virtual void Release() = 0;

    // Linux: the desktop portal of the session bus, else logind on the system bus, else
    // nothing. Windows: the calling thread's execution state.
    static std::unique_ptr<SleepInhibitor> ForSystem();
};
