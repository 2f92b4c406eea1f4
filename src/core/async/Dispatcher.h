#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <mutex>

// Background actions are posted below Qt's normal event priority: they run after every pending
// Default action and every other event posted at normal priority.
enum class DispatcherPriority { Default, Background };

// Runs actions on one thread through its Qt event loop, the UI thread for Ui(). Actions of one
// priority run in the order in which they were posted.
class Dispatcher {
public:
    // The dispatcher of the QCoreApplication's thread. Needs the application object; once that
    // is being destroyed, actions still queued are dropped and later ones are ignored.
    static Dispatcher& Ui();

    // Posts to the thread that `threadContext` lives in at this moment. Destroying the context
    // drops what is still queued and makes the dispatcher ignore later actions.
    explicit Dispatcher(QObject* threadContext);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Queues `action` and returns at once; callable from any thread. An exception escaping the
    // action is reported as a critical message and goes no further.
    void Post(std::function<void()> action,
              DispatcherPriority priority = DispatcherPriority::Default);

    // True when called on the dispatcher's thread.
    bool CheckAccess() const;

private:
    class Receiver;

    void Detach();
    static void DetachUi();

    QThread* const _thread;
    mutable std::mutex _mutex;
    Receiver* _receiver = nullptr;
    QMetaObject::Connection _contextWatch;
};
