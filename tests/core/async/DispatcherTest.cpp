#include "core/async/Dispatcher.h"

#include "core/async/ThreadHandOver.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Starts `makeTask` on a thread-pool thread and hands its probe back to the test thread.
template <typename T, typename MakeTask>
std::shared_ptr<TaskProbe<T>> StartOnWorker(MakeTask makeTask) {
    auto probe = std::make_shared<std::shared_ptr<TaskProbe<T>>>();
    QSemaphore started;
    ThreadHandOver::Release(probe.get());
    QThreadPool::globalInstance()->start([&started, probe, makeTask] {
        ThreadHandOver::Acquire(probe.get());
        auto task = makeTask();
        // The task blocks this worker until its action ran, so it is done here.
        *probe = std::make_shared<TaskProbe<T>>(std::move(task));
        ThreadHandOver::Release(probe.get());
        started.release();
    });
    while (!started.tryAcquire()) {
        QCoreApplication::processEvents();
    }
    ThreadHandOver::Acquire(probe.get());
    return *probe;
}

} // namespace

class DispatcherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void postedActionsRunByPriorityThenInPostingOrder_data() {
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("default only")
            << QStringList{u"d1"_s, u"d2"_s, u"d3"_s} << QStringList{u"d1"_s, u"d2"_s, u"d3"_s};
        QTest::newRow("background only")
            << QStringList{u"b1"_s, u"b2"_s} << QStringList{u"b1"_s, u"b2"_s};
        QTest::newRow("background waits for every default")
            << QStringList{u"b1"_s, u"d1"_s, u"b2"_s, u"d2"_s, u"d3"_s}
            << QStringList{u"d1"_s, u"d2"_s, u"d3"_s, u"b1"_s, u"b2"_s};
    }

    void postedActionsRunByPriorityThenInPostingOrder() {
        QFETCH(QStringList, posted);
        QFETCH(QStringList, expected);
        Dispatcher dispatcher(this);
        QStringList ran;
        for (const QString& name : posted) {
            dispatcher.Post([&ran, name] { ran.append(name); }, name.startsWith(u'b')
                                                                    ? DispatcherPriority::Background
                                                                    : DispatcherPriority::Default);
        }
        QVERIFY(ran.isEmpty());
        QTRY_COMPARE(ran, expected);
    }

    void postsFromWorkersRunOnTheDispatcherThreadInEachWorkersOrder() {
        Dispatcher& ui = Dispatcher::Ui();
        constexpr int Workers = 4;
        constexpr int PostsPerWorker = 500;
        std::vector<std::vector<int>> seen(Workers);
        std::atomic<int> offThread{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < Workers; ++w) {
            workers.emplace_back([&, w] {
                QVERIFY(!ui.CheckAccess());
                for (int i = 0; i < PostsPerWorker; ++i) {
                    ui.Post([&, w, i] {
                        if (!ui.CheckAccess()) {
                            ++offThread;
                        }
                        seen[w].push_back(i);
                    });
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        QTRY_COMPARE(seen.back().size(), std::size_t(PostsPerWorker));
        QCOMPARE(offThread.load(), 0);
        for (const auto& numbers : seen) {
            QCOMPARE(numbers.size(), std::size_t(PostsPerWorker));
            QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
        }
    }

    void invokeOnTheDispatcherThreadQueuesBehindEarlierPosts() {
        Dispatcher dispatcher(this);
        QVERIFY(dispatcher.CheckAccess());
        QStringList ran;
        dispatcher.Post([&ran] { ran.append(u"posted"_s); });
        TaskProbe<int> probe(dispatcher.Invoke([&ran] {
            ran.append(u"invoked"_s);
            return 42;
        }));
        QVERIFY(!probe.IsDone());
        QTRY_VERIFY(probe.IsDone());
        QCOMPARE(ran, (QStringList{u"posted"_s, u"invoked"_s}));
        QCOMPARE(probe.Value(), 42);
        QCOMPARE(probe.FinishedOn(), QThread::currentThread());
    }

    void invokeOnTheDispatcherThreadPropagatesExceptions() {
        Dispatcher dispatcher(this);
        TaskProbe<> probe(dispatcher.Invoke([] { throw std::runtime_error("no snapshot"); }));
        QTRY_VERIFY(probe.IsDone());
        QCOMPARE(probe.Error(), u"no snapshot"_s);
    }

    void invokeFromAWorkerRunsOnTheDispatcherThread() {
        Dispatcher& ui = Dispatcher::Ui();
        QThread* ranOn = nullptr;
        auto probe = StartOnWorker<QString>([&ui, &ranOn] {
            return ui.Invoke([&ranOn] {
                ranOn = QThread::currentThread();
                return u"from the UI thread"_s;
            });
        });
        QVERIFY(probe->IsDone());
        QCOMPARE(probe->Value(), u"from the UI thread"_s);
        QCOMPARE(ranOn, QThread::currentThread());
        QVERIFY(probe->FinishedOn() != QThread::currentThread());
    }

    void invokeFromAWorkerPropagatesExceptions() {
        Dispatcher& ui = Dispatcher::Ui();
        auto probe = StartOnWorker<int>(
            [&ui] { return ui.Invoke([]() -> int { throw std::runtime_error("refused"); }); });
        QVERIFY(probe->IsDone());
        QCOMPARE(probe->Error(), u"refused"_s);
    }

    void destroyingTheContextDropsQueuedWorkAndReleasesWaitingWorkers() {
        auto context = std::make_unique<QObject>();
        Dispatcher dispatcher(context.get());
        bool ran = false;
        dispatcher.Post([&ran] { ran = true; });
        std::shared_ptr<TaskProbe<>> probe;
        std::thread worker([&] {
            probe = std::make_shared<TaskProbe<>>(dispatcher.Invoke([&ran] { ran = true; }));
        });
        // Most often the worker is waiting by now; if not, it finds the dispatcher closed.
        QThread::msleep(20);
        context.reset();
        worker.join();
        QVERIFY(probe->IsCanceled());

        dispatcher.Post([&ran] { ran = true; });
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void aThrowingActionDoesNotStopTheOthers() {
        Dispatcher dispatcher(this);
        QStringList ran;
        QTest::ignoreMessage(QtCriticalMsg, "A dispatched action failed: broken");
        dispatcher.Post([] { throw std::runtime_error("broken"); });
        dispatcher.Post([&ran] { ran.append(u"next"_s); });
        QTRY_COMPARE(ran, QStringList{u"next"_s});
    }

    void postsToTheThreadOfItsContext() {
        QThread thread;
        QObject context;
        context.moveToThread(&thread);
        thread.start();
        std::atomic<QThread*> ranOn{nullptr};
        std::atomic<bool> access{false};
        {
            Dispatcher dispatcher(&context);
            QVERIFY(!dispatcher.CheckAccess());
            dispatcher.Post([&] {
                access = dispatcher.CheckAccess();
                ranOn = QThread::currentThread();
            });
            QTRY_VERIFY(ranOn.load() != nullptr);
        }
        QCOMPARE(ranOn.load(), &thread);
        QVERIFY(access.load());
        thread.quit();
        thread.wait();
    }
};

QTEST_GUILESS_MAIN(DispatcherTest)
#include "DispatcherTest.moc"
