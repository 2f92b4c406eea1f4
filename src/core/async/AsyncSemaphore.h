#pragma once

#include "core/async/CancellationToken.h"

#include <QCoroTask>
#include <list>
#include <memory>
#include <mutex>

// An asynchronous semaphore with first-come, first-served waiters. A free slot is handed
// straight to the first waiter, so a newcomer never overtakes the queue. Safe to use from
// any thread; a waiter that has to wait resumes through the event loop of the thread it waits
// on, so that thread must run one (the UI thread in the app). It must outlive its waiters.
class AsyncSemaphore {
public:
    // Gives back a slot taken by LockAsync when it goes out of scope. Move-only.
    class Releaser {
    public:
        Releaser() = default;
        explicit Releaser(AsyncSemaphore* semaphore)
            : _semaphore(semaphore) {}
        Releaser(Releaser&& other) noexcept;
        Releaser& operator=(Releaser&& other) noexcept;
        Releaser(const Releaser&) = delete;
        Releaser& operator=(const Releaser&) = delete;
        ~Releaser();

        // Releases now instead of at the end of the scope; a second call does nothing.
        void Release();

    private:
        AsyncSemaphore* _semaphore = nullptr;
    };

    explicit AsyncSemaphore(int initialCount = 1);
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Takes a slot, waiting for one if none is free. Throws OperationCanceledError when `token`
    // is cancelled before the slot was handed over; the waiter then leaves the queue.
    QCoro::Task<> WaitAsync(CancellationToken token = {});
    // WaitAsync, with the slot given back by the returned releaser.
    QCoro::Task<Releaser> LockAsync(CancellationToken token = {});

    // Hands the slot to the first waiter, or makes it free when nobody waits.
    void Release();
    int CurrentCount() const;

private:
    class Wait;
    struct Waiter;

    bool TryTake();
    // False when the slot was taken at once and the caller need not suspend.
    bool Enqueue(const std::shared_ptr<Waiter>& waiter);
    void Withdraw(const std::shared_ptr<Waiter>& waiter);

    mutable std::mutex _mutex;
    int _count;
    std::list<std::shared_ptr<Waiter>> _waiters;
};
