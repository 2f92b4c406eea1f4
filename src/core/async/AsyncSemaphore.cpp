#include "core/async/AsyncSemaphore.h"

#include "core/async/OperationCanceledError.h"

#include <QObject>
#include <algorithm>
#include <coroutine>
#include <utility>

struct AsyncSemaphore::Waiter {
    enum class State { New, Queued, Granted, Canceled };

    std::coroutine_handle<> awaiting;
    // Lives on the waiting thread; the hand-over and a cancellation queue the resumption to it.
    std::unique_ptr<QObject> context;
    State state = State::New;

    void PostResume() const {
        QMetaObject::invokeMethod(
            context.get(), [handle = awaiting] { handle.resume(); }, Qt::QueuedConnection);
    }
};

class AsyncSemaphore::Wait {
public:
    Wait(AsyncSemaphore& semaphore, CancellationToken token)
        : _semaphore(semaphore)
        , _token(std::move(token)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> awaiting) {
        _waiter = std::make_shared<Waiter>();
        _waiter->awaiting = awaiting;
        _waiter->context = std::make_unique<QObject>();
        if (!_semaphore.Enqueue(_waiter)) {
            return false;
        }
        _registration = _token.Register(
            [semaphore = &_semaphore, waiter = _waiter] { semaphore->Withdraw(waiter); });
        return true;
    }

    void await_resume() {
        _registration.Dispose();
        _waiter->context.reset();
        if (_waiter->state == Waiter::State::Canceled) {
            throw OperationCanceledError();
        }
    }

private:
    AsyncSemaphore& _semaphore;
    CancellationToken _token;
    std::shared_ptr<Waiter> _waiter;
    CancellationRegistration _registration;
};

AsyncSemaphore::Releaser::Releaser(Releaser&& other) noexcept
    : _semaphore(std::exchange(other._semaphore, nullptr)) {}

AsyncSemaphore::Releaser& AsyncSemaphore::Releaser::operator=(Releaser&& other) noexcept {
    if (this != &other) {
        Release();
        _semaphore = std::exchange(other._semaphore, nullptr);
    }
    return *this;
}

AsyncSemaphore::Releaser::~Releaser() {
    Release();
}

void AsyncSemaphore::Releaser::Release() {
    if (auto* semaphore = std::exchange(_semaphore, nullptr)) {
        semaphore->Release();
    }
}

AsyncSemaphore::AsyncSemaphore(int initialCount)
    : _count(std::max(initialCount, 0)) {}

AsyncSemaphore::~AsyncSemaphore() = default;

QCoro::Task<> AsyncSemaphore::WaitAsync(CancellationToken token) {
    token.ThrowIfCancellationRequested();
    if (!TryTake()) {
        co_await Wait(*this, std::move(token));
    }
}

QCoro::Task<AsyncSemaphore::Releaser> AsyncSemaphore::LockAsync(CancellationToken token) {
    co_await WaitAsync(std::move(token));
    co_return Releaser(this);
}

void AsyncSemaphore::Release() {
    std::lock_guard lock(_mutex);
    if (_waiters.empty()) {
        ++_count;
        return;
    }
    std::shared_ptr<Waiter> first = std::move(_waiters.front());
    _waiters.pop_front();
    first->state = Waiter::State::Granted;
    first->PostResume();
}

int AsyncSemaphore::CurrentCount() const {
    std::lock_guard lock(_mutex);
    return _count;
}

bool AsyncSemaphore::TryTake() {
    std::lock_guard lock(_mutex);
    if (_count > 0 && _waiters.empty()) {
        --_count;
        return true;
    }
    return false;
}

bool AsyncSemaphore::Enqueue(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(_mutex);
    if (_count > 0 && _waiters.empty()) {
        --_count;
        return false;
    }
    waiter->state = Waiter::State::Queued;
    _waiters.push_back(waiter);
    return true;
}

void AsyncSemaphore::Withdraw(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(_mutex);
    if (waiter->state != Waiter::State::Queued) {
        return;
    }
    _waiters.remove(waiter);
    waiter->state = Waiter::State::Canceled;
    waiter->PostResume();
}
