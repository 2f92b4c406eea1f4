#pragma once

#include "core/async/CancellationToken.h"

#include <QCoroTask>
#include <memory>

// An asynchronous semaphore with first-come, first-served waiters. A free slot is handed
// straight to the first waiter, so a newcomer never overtakes the queue. Safe to use from
// any thread; a waiter that has to wait resumes through the event loop of the thread it waits
// on, so that thread must run one (the UI thread in the app). Destroying the semaphore ends
// the waits still queued with OperationCanceledError; releasers that are still held stay valid.
class AsyncSemaphore {
    struct Core;

public:
    // Gives back a slot taken by LockAsync when it goes out of scope. Move-only.
    class Releaser {
    public:
        Releaser() = default;
        Releaser(Releaser&& other) noexcept = default;
        Releaser& operator=(Releaser&& other) noexcept;
        Releaser(const Releaser&) = delete;
        Releaser& operator=(const Releaser&) = delete;
        ~Releaser();

        // Releases now instead of at the end of the scope; a second call does nothing.
        void Release();

    private:
        friend class AsyncSemaphore;
        explicit Releaser(std::shared_ptr<Core> core)
            : _core(std::move(core)) {}

        std::shared_ptr<Core> _core;
    };

    explicit AsyncSemaphore(int initialCount = 1);
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Takes a slot, waiting for one if none is free. Throws OperationCanceledError when `token`
    // is cancelled before the slot was handed over, or the semaphore is destroyed; the waiter
    // then leaves the queue.
    QCoro::Task<> WaitAsync(CancellationToken token = {});
    // WaitAsync, with the slot given back by the returned releaser.
    QCoro::Task<Releaser> LockAsync(CancellationToken token = {});

    // Hands the slot to the first waiter, or makes it free when nobody waits.
    void Release();
    int CurrentCount() const;

private:
    class Wait;
    struct Waiter;

    static QCoro::Task<> WaitAsync(std::shared_ptr<Core> core, CancellationToken token);
    static QCoro::Task<Releaser> LockAsync(std::shared_ptr<Core> core, CancellationToken token);

    // Shared with the waits and the releasers, which may outlive the semaphore.
    std::shared_ptr<Core> _core;
};
