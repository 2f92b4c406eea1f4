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

    // Runs `post`, which puts an event or a queued call into Qt's posted-event queue of a thread.
    // Qt guards each thread's queue with a lock of its own, so two threads that post to the same
    // thread would look raced on the queue's storage; what Qt does to it inside `post` is kept
    // out of the sanitizer's view. What is handed over still needs Release and Acquire.
    template <typename Post>
    static void IntoQueue(Post post) {
        const QueueAccess access;
        post();
    }

    template <typename Fn>
    class Posted;

private:
    class QueueAccess {
    public:
        QueueAccess();
        ~QueueAccess();
        QueueAccess(const QueueAccess&) = delete;
        QueueAccess& operator=(const QueueAccess&) = delete;
    };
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
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

inline void ThreadHandOver::Release(const void* object) {
    __tsan_release(const_cast<void*>(object));
}

inline void ThreadHandOver::Acquire(const void* object) {
    __tsan_acquire(const_cast<void*>(object));
}

inline ThreadHandOver::QueueAccess::QueueAccess() {
    __tsan_ignore_thread_begin();
}

inline ThreadHandOver::QueueAccess::~QueueAccess() {
    __tsan_ignore_thread_end();
}
#else
inline void ThreadHandOver::Release(const void*) {}

inline void ThreadHandOver::Acquire(const void*) {}

inline ThreadHandOver::QueueAccess::QueueAccess() = default;

inline ThreadHandOver::QueueAccess::~QueueAccess() = default;
#endif
