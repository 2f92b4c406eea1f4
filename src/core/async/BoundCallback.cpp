/*
 * Carries a callback over to a context object's thread through that thread's event queue. Post
 * queues a single Run, which takes the callback out under the mutex and calls it after unlocking.
 * Drop, also triggered by the context's destruction, clears both context and callback, so a Run
 * still in the queue finds nothing to do.
 */
#include "core/async/BoundCallback.h"

#include "core/async/ThreadHandOver.h"

#include <utility>

std::shared_ptr<BoundCallback> BoundCallback::Create(QObject* context,
                                                     std::function<void()> callback) {
    auto bound = std::make_shared<BoundCallback>(Key{}, context, std::move(callback));
    if (context) {
        // Emitted on the context's thread before its posted events are discarded, so a Post
        // that holds the mutex never reaches a destroyed context.
        bound->_contextWatch = QObject::connect(
            context, &QObject::destroyed, context,
            [weak = std::weak_ptr<BoundCallback>(bound)] {
                if (auto self = weak.lock()) {
                    self->Drop();
                }
            },
            Qt::DirectConnection);
    }
    return bound;
}

BoundCallback::BoundCallback(Key, QObject* context, std::function<void()> callback)
    : _context(context)
    , _callback(std::move(callback)) {}

BoundCallback::~BoundCallback() {
    QObject::disconnect(_contextWatch);
}

void BoundCallback::Post() {
    std::lock_guard lock(_mutex);
    // The context is null after a Drop. _posted is never reset, so a Post after the run returns
    // here too.
    if (!_context || _posted) {
        return;
    }
    _posted = true;
    // The queued call shares ownership, so this object outlives its last outside holder until the
    // event is handled or discarded.
    const auto run = [self = shared_from_this()] { self->Run(); };
    ThreadHandOver::IntoQueue([&] {
        QMetaObject::invokeMethod(_context, ThreadHandOver::Posted(run), Qt::QueuedConnection);
    });
}

void BoundCallback::Drop() {
    std::function<void()> dropped;
    QMetaObject::Connection contextWatch;
    {
        std::lock_guard lock(_mutex);
        _context = nullptr;
        dropped = std::move(_callback);
        _callback = nullptr;
        contextWatch = std::exchange(_contextWatch, {});
    }
    // Outside the lock: what the callback captures may reach this object again.
    QObject::disconnect(contextWatch);
}

void BoundCallback::Run() {
    std::function<void()> callback;
    {
        std::lock_guard lock(_mutex);
        if (!_context) {
            return;
        }
        callback = std::move(_callback);
        _callback = nullptr;
    }
    // Called without the mutex, which is not recursive: the callback may itself call Post or Drop.
    if (callback) {
        callback();
    }
}
