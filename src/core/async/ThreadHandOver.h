#pragma once

#include <utility>

// Tells ThreadSanitizer about a hand-over between threads that goes through Qt's posted-event
// queue. Qt is not built with the sanitizer, so the locks that order such a hand-over are
// invisible to it, and every object passed that way would look raced. Release on
// the giving thread before the hand-over and Acquire on the taking thread before the first use,
// with the same address. Without the sanitizer both compile to nothing.
class ThreadHandOver {
public:
    static void Release(const void* object);
    static void Acquire(const void* object);

    template <typename Fn>
    class Posted;
};

// A callable for QMetaObject::invokeMethod to another thread. Qt moves it into a wrapper that Qt
// allocates, so its final address is known only there: each construction releases its own
// address, and the call and the destruction, on the taking thread, acquire it first.
template <typename Fn>
class ThreadHandOver::Posted {
public:
    explicit Posted(Fn fn)
        : _fn(std::move(fn)) {
        Release(this);
    }
    Posted(Posted&& other)
        : _fn(std::move(other._fn)) {
        Release(this);
    }
    Posted(const Posted& other)
        : _fn(other._fn) {
        Release(this);
    }
    Posted& operator=(const Posted&) = delete;
    ~Posted() { Acquire(this); }

    void operator()() {
        Acquire(this);
        _fn();
    }

private:
    Fn _fn;
};

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_acquire(void* address);

inline void ThreadHandOver::Release(const void* object) {
    __tsan_release(const_cast<void*>(object));
}

inline void ThreadHandOver::Acquire(const void* object) {
    __tsan_acquire(const_cast<void*>(object));
}
#else
inline void ThreadHandOver::Release(const void*) {}

inline void ThreadHandOver::Acquire(const void*) {}
#endif
