#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

// A callback that belongs to a context object: Post, from any thread, queues it to the
// context's thread, where it runs at most once in all. It is dropped when the context is
// destroyed or Drop is called before it runs. The one way to hop back to an object's thread.
class BoundCallback : public std::enable_shared_from_this<BoundCallback> {
public:
    // `context` is used on its own thread only; it may be destroyed at any time.
    static std::shared_ptr<BoundCallback> Create(QObject* context, std::function<void()> callback);
    ~BoundCallback();
    BoundCallback(const BoundCallback&) = delete;
    BoundCallback& operator=(const BoundCallback&) = delete;

    // Queues the callback to the context's event loop, never running it inside this call;
    // further posts before it ran add nothing.
    void Post();
    // Once Drop returns on the context's thread the callback will never run; from another
    // thread, a run that has already begun may still be going on.
    void Drop();

private:
    struct Key {};

public:
    BoundCallback(Key, QObject* context, std::function<void()> callback);

private:
    void Run();

    std::mutex _mutex;
    QObject* _context;
    std::function<void()> _callback;
    bool _posted = false;
    QMetaObject::Connection _contextWatch;
};
