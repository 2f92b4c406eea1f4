/*
 * Checks how Dispatcher queues actions for the thread of its context object. Post never runs the
 * action on the spot: it is queued and runs when that thread's event loop turns, default priority
 * before background and otherwise in posting order. The tests therefore post first, assert on what
 * has not happened yet, and then let the loop run with QTRY_ or processEvents. Lambdas that write
 * to locals by reference rely on the test staying in scope until they have run or been dropped.
 */
#include "core/async/Dispatcher.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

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
        // A background action posted first still waits for defaults posted after it: b1, d1, b2,
        // d2, d3 runs as d1, d2, d3, b1, b2.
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
            // The first letter of the name picks the priority: "b" is background, anything else
            // default.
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
        // Sized before the threads start and filled only by the posted actions. These run one at a
        // time on the dispatcher's thread, so no lock is needed.
        std::vector<std::vector<int>> seen(Workers);
        std::atomic<int> offThread{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < Workers; ++w) {
            workers.emplace_back([&, w] {
                // A failed QVERIFY returns from this lambda only, not from the test; the worker
                // would then post nothing and the size check below would fail.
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
            // The full count together with ascending order shows that one worker's posts were
            // neither lost nor reordered, however the workers interleaved.
            QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
        }
    }

    void destroyingTheContextDropsQueuedWork() {
        auto context = std::make_unique<QObject>();
        Dispatcher dispatcher(context.get());
        bool ran = false;
        // Serves as a witness: the queued action holds a second reference, so a use count of 1
        // means that the action was destroyed along with the context and not merely skipped.
        auto dropped = std::make_shared<int>();
        dispatcher.Post([&ran, dropped] { ran = true; });
        context.reset();
        QCOMPARE(dropped.use_count(), 1);

        // Posting after the context is gone is accepted and has no effect.
        dispatcher.Post([&ran] { ran = true; });
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void aThrowingActionDoesNotStopTheOthers() {
        Dispatcher dispatcher(this);
        QStringList ran;
        // Must come before the post. It also makes the test fail if the message is not logged.
        QTest::ignoreMessage(QtCriticalMsg, "A dispatched action failed: broken");
        dispatcher.Post([] { throw std::runtime_error("broken"); });
        dispatcher.Post([&ran] { ran.append(u"next"_s); });
        QTRY_COMPARE(ran, QStringList{u"next"_s});
    }

    void postsToTheThreadOfItsContext() {
        QThread thread;
        QObject context;
        // The context is moved before the dispatcher is used, so this thread has no access and the
        // action must go to the other one.
        context.moveToThread(&thread);
        thread.start();
        std::atomic<QThread*> ranOn{nullptr};
        std::atomic<bool> access{false};
        {
            Dispatcher dispatcher(&context);
            QVERIFY(!dispatcher.CheckAccess());
            dispatcher.Post([&] {
                // Stored before ranOn, because the test waits on ranOn and may destroy the
                // dispatcher as soon as it is set.
                access = dispatcher.CheckAccess();
                ranOn = QThread::currentThread();
            });
            QTRY_VERIFY(ranOn.load() != nullptr);
        }
        QCOMPARE(ranOn.load(), &thread);
        QVERIFY(access.load());
        // The thread has to be stopped before the locals are destroyed: a QThread must not be
        // destroyed while running, and the context lives in it.
        thread.quit();
        thread.wait();
    }
};

QTEST_GUILESS_MAIN(DispatcherTest)
#include "DispatcherTest.moc"
