/*
 * Turns each posted function into a Qt event for a receiver object on the target thread, whose
 * event loop later runs it there. Post and Detach share the receiver pointer under the mutex; once
 * Detach has taken it, posts are dropped. Detaching follows the end of the context object, the
 * destructor or, for the UI dispatcher, an application post routine.
 */
#include "core/async/Dispatcher.h"

#include "core/async/ThreadHandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtDebug>
#include <exception>

namespace {

class ActionEvent : public QEvent {
public:
    explicit ActionEvent(std::function<void()> action)
        : QEvent(EventType())
        , _action(std::move(action)) {}

    // Registered on first use and then shared by every event, so the receiver can tell actions
    // from Qt's own events by type alone.
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    void Run() {
        try {
            _action();
        } catch (const std::exception& error) {
            qCritical("A dispatched action failed: %s", error.what());
        } catch (...) {
            qCritical("A dispatched action failed.");
        }
    }

private:
    std::function<void()> _action;
};

int QtPriority(DispatcherPriority priority) {
    switch (priority) {
    case DispatcherPriority::Background:
        return Qt::LowEventPriority;
    case DispatcherPriority::Default:
        break;
    }
    return Qt::NormalEventPriority;
}

} // namespace

// Lives on the dispatcher's thread and runs the actions posted to it.
class Dispatcher::Receiver : public QObject {
public:
    bool event(QEvent* event) override {
        ThreadHandOver::Acquire(event);
        if (event->type() == ActionEvent::EventType()) {
            static_cast<ActionEvent*>(event)->Run();
            return true;
        }
        return QObject::event(event);
    }
};

Dispatcher& Dispatcher::Ui() {
    Q_ASSERT_X(QCoreApplication::instance(), "Dispatcher::Ui", "needs the application object");
    static Dispatcher ui(QCoreApplication::instance());
    static const bool detachesAtExit = [] {
        // Drops what is still queued as soon as the application object is being destroyed:
        // nothing posted from then on reaches objects that are going.
        qAddPostRoutine(&Dispatcher::DetachUi);
        return true;
    }();
    Q_UNUSED(detachesAtExit);
    return ui;
}

void Dispatcher::DetachUi() {
    Ui().Detach();
}

Dispatcher::Dispatcher(QObject* threadContext)
    : _thread(threadContext ? threadContext->thread() : nullptr) {
    // Without a context there is no receiver: Post then ignores its actions and CheckAccess is
    // false.
    if (_thread) {
        _receiver = new Receiver();
        _receiver->moveToThread(_thread);
        _contextWatch =
            QObject::connect(threadContext, &QObject::destroyed, _receiver, [this] { Detach(); });
    }
}

Dispatcher::~Dispatcher() {
    Detach();
}

bool Dispatcher::CheckAccess() const {
    return _thread != nullptr && QThread::currentThread() == _thread;
}

void Dispatcher::Post(std::function<void()> action, DispatcherPriority priority) {
    // Held until the event is queued: Detach must take this lock before it can delete the
    // receiver, so the pointer stays valid throughout postEvent.
    std::lock_guard lock(_mutex);
    if (!_receiver) {
        return;
    }
    auto* event = new ActionEvent(std::move(action));
    // Must precede the posting, since the other thread may run and delete the event as soon as it
    // is queued.
    ThreadHandOver::Release(event);
    ThreadHandOver::IntoQueue(
        [&] { QCoreApplication::postEvent(_receiver, event, QtPriority(priority)); });
}

void Dispatcher::Detach() {
    Receiver* receiver = nullptr;
    QMetaObject::Connection contextWatch;
    {
        std::lock_guard lock(_mutex);
        receiver = std::exchange(_receiver, nullptr);
        contextWatch = std::exchange(_contextWatch, {});
    }
    QObject::disconnect(contextWatch);
    // Outside the lock: the dropped actions' destructors may post to this dispatcher again.
    if (!receiver) {
        return;
    }
    if (receiver->thread() == QThread::currentThread()) {
        delete receiver;
    } else {
        // A QObject must not be deleted from another thread while events may be reaching it, so
        // its own event loop deletes it.
        receiver->deleteLater();
    }
}
