#pragma once

// Tells ThreadSanitizer about a hand-over between threads that goes through Qt's posted-event
// queue or thread pool. Qt is not built with the sanitizer, so the locks that order such a
// hand-over are invisible to it, and every object passed that way would look raced. Release on
// the giving thread before the hand-over and Acquire on the taking thread before the first use,
// with the same address. Without the sanitizer both compile to nothing.
class ThreadHandOver {
public:
    static void Release(const void* object);
    static void Acquire(const void* object);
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
