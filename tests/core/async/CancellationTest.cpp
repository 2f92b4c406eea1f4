/*
 * Checks the cancellation types from a plain Cancel up to races between threads. A
 * CancellationSource hands out tokens, a token takes callbacks, and the returned
 * CancellationRegistration keeps its callback attached only while it lives, which is why the tests
 * hold registrations in named variables. Plain callbacks run inside Cancel, or inside Register if
 * the cancel came first. Callbacks given a context object are queued to its event loop instead, so
 * those tests call processEvents before they count runs.
 */
#include "core/async/CancellationSource.h"
#include "core/async/OperationCanceledError.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

class CancellationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noneTokenIsNeverCanceled() {
        const CancellationToken token = CancellationToken::None();
        QVERIFY(!token.IsCancellationRequested());
        bool ran = false;
        // The none token still accepts a callback and returns a registration; it simply has
        // nothing that could fire it.
        auto registration = token.Register([&ran] { ran = true; });
        token.ThrowIfCancellationRequested();
        QVERIFY(!ran);
    }

    void cancelRunsEachRegistrationOnceInOrder() {
        CancellationSource source;
        const CancellationToken token = source.Token();
        std::vector<int> calls;
        auto first = token.Register([&calls] { calls.push_back(1); });
        auto second = token.Register([&calls] { calls.push_back(2); });
        auto third = token.Register([&calls] { calls.push_back(3); });

        source.Cancel();
        // A repeated Cancel does nothing more; running the callbacks again would leave 1, 2, 3, 1,
        // 2, 3 in the list.
        source.Cancel();

        QCOMPARE(calls, (std::vector<int>{1, 2, 3}));
        QVERIFY(source.IsCancellationRequested());
        QVERIFY(token.IsCancellationRequested());
        QVERIFY_THROWS_EXCEPTION(OperationCanceledError, token.ThrowIfCancellationRequested());
    }

    void registerAfterCancelRunsAtOnceOnThisThread() {
        CancellationSource source;
        source.Cancel();
        // A default-constructed id stands for no thread, so the comparison also fails if the
        // callback did not run by the time Register returned.
        std::thread::id ranOn;
        auto registration =
            source.Token().Register([&ranOn] { ranOn = std::this_thread::get_id(); });
        QCOMPARE(ranOn, std::this_thread::get_id());
    }

    void removedRegistrationsNeverRun_data() {
        QTest::addColumn<QString>("removal");
        QTest::newRow("Dispose") << u"dispose"_s;
        QTest::newRow("destructor") << u"destroy"_s;
        QTest::newRow("move assignment") << u"overwrite"_s;
    }

    void removedRegistrationsNeverRun() {
        QFETCH(QString, removal);
        CancellationSource source;
        int runs = 0;
        // The two callbacks add different amounts, so the sum tells them apart: 10 means only the
        // kept one ran, 11 that the removed one ran too, and 0 or 1 that the kept one was lost.
        auto kept = source.Token().Register([&runs] { runs += 10; });
        {
            auto removed = source.Token().Register([&runs] { ++runs; });
            // The "destroy" row matches neither branch and leaves the removal to the end of the
            // block.
            if (removal == u"dispose"_s) {
                removed.Dispose();
                // Disposing twice is allowed and the second call has no effect.
                removed.Dispose();
            } else if (removal == u"overwrite"_s) {
                // Assigning over a live registration has to detach its callback there and then.
                // Afterwards the variable holds the empty registration, so its destructor could no
                // longer remove the old callback.
                removed = CancellationRegistration();
            }
        }
        source.Cancel();
        QCOMPARE(runs, 10);
    }

    // An exception from one callback does not stop those after it. Cancel goes through all three,
    // keeps the first exception and throws it at the end, so runs reaches 3 although two of them
    // threw.
    void everyCallbackRunsAndTheFirstErrorIsRethrown() {
        CancellationSource source;
        int runs = 0;
        auto a = source.Token().Register([&runs] {
            ++runs;
            throw std::runtime_error("first");
        });
        auto b = source.Token().Register([&runs] {
            ++runs;
            throw std::logic_error("second");
        });
        auto c = source.Token().Register([&runs] { ++runs; });

        try {
            source.Cancel();
            QFAIL("Cancel should rethrow the callback's error");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QByteArray(error.what()), QByteArray("first"));
        }
        QCOMPARE(runs, 3);
        QVERIFY(source.IsCancellationRequested());
    }

    void aCallbackMayDisposeItsOwnRegistration() {
        CancellationSource source;
        // Declared before the callback exists so that the callback can refer to it; it is filled
        // in before Cancel runs.
        std::optional<CancellationRegistration> registration;
        bool ran = false;
        registration = source.Token().Register([&] {
            ran = true;
            // Dispose waits for a callback that is running on another thread, but here the caller
            // is that callback, and waiting for itself would deadlock.
            registration->Dispose();
        });
        source.Cancel();
        QVERIFY(ran);
    }

    void linkedSources_data() {
        QTest::addColumn<QString>("canceled");
        QTest::addColumn<bool>("linkedCanceled");
        QTest::addColumn<bool>("firstCanceled");
        QTest::addColumn<bool>("secondCanceled");
        QTest::newRow("first parent") << u"first"_s << true << true << false;
        QTest::newRow("second parent") << u"second"_s << true << false << true;
        QTest::newRow("linked only") << u"linked"_s << true << false << false;
        // The null string matches no branch below, so nothing is canceled and the row checks that
        // linking alone has no effect.
        QTest::newRow("nothing") << QString() << false << false << false;
    }

    void linkedSources() {
        QFETCH(QString, canceled);
        QFETCH(bool, linkedCanceled);
        QFETCH(bool, firstCanceled);
        QFETCH(bool, secondCanceled);
        CancellationSource first;
        CancellationSource second;
        // Cancellation flows one way, from either parent to the linked source. Canceling the
        // linked source leaves both parents alone, and canceling one parent does not reach the
        // other.
        CancellationSource linked = CancellationSource::CreateLinked(first.Token(), second.Token());
        int linkedRuns = 0;
        auto registration = linked.Token().Register([&linkedRuns] { ++linkedRuns; });

        if (canceled == u"first"_s) {
            first.Cancel();
        } else if (canceled == u"second"_s) {
            second.Cancel();
        } else if (canceled == u"linked"_s) {
            linked.Cancel();
        }

        QCOMPARE(linked.IsCancellationRequested(), linkedCanceled);
        QCOMPARE(linkedRuns, linkedCanceled ? 1 : 0);
        QCOMPARE(first.IsCancellationRequested(), firstCanceled);
        QCOMPARE(second.IsCancellationRequested(), secondCanceled);
    }

    void linkingToACanceledTokenCancelsAtOnce() {
        CancellationSource parent;
        parent.Cancel();
        // The parent was canceled before the link was made, so the new source must already be
        // canceled when CreateLinked returns.
        QVERIFY(CancellationSource::CreateLinked(parent.Token()).IsCancellationRequested());
        QVERIFY(
            !CancellationSource::CreateLinked(CancellationToken::None()).IsCancellationRequested());
    }

    // Each of the 8 threads cancels after its 101st registration (i == 100) and then registers 99
    // more. A callback may thus be run by Cancel or, if it arrives late, by Register; a gap
    // between the two would lose it or run it twice. The total per round must be 8 * 200 = 1600.
    void concurrentCancelAndRegisterRunEveryCallbackExactlyOnce() {
        constexpr int Threads = 8;
        constexpr int RegistrationsPerThread = 200;
        for (int round = 0; round < 20; ++round) {
            CancellationSource source;
            std::atomic<int> runs{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            // One inner vector per thread, created up front, lets the threads append without a
            // lock. Storing the registrations also keeps the callbacks attached until a cancel
            // comes; a discarded one would be removed at once.
            std::vector<std::vector<CancellationRegistration>> kept(Threads);
            for (int t = 0; t < Threads; ++t) {
                threads.emplace_back([&, t] {
                    // Holds the threads at a common start so that their registrations and cancels
                    // really overlap.
                    while (!go.load()) {
                        std::this_thread::yield();
                    }
                    for (int i = 0; i < RegistrationsPerThread; ++i) {
                        kept[t].push_back(source.Token().Register([&runs] { ++runs; }));
                        if (i == RegistrationsPerThread / 2) {
                            source.Cancel();
                        }
                    }
                });
            }
            go = true;
            for (auto& thread : threads) {
                thread.join();
            }
            // A Cancel that loses the race may not be the one running the callbacks, so the count
            // is read only after all threads are joined.
            QCOMPARE(runs.load(), Threads * RegistrationsPerThread);
        }
    }

    // Once Dispose returns, the callback is no longer running, so a caller may free what the
    // callback uses. The callback is held open on another thread while this thread disposes of it.
    void disposeWaitsForTheCallbackRunningOnAnotherThread() {
        CancellationSource source;
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        auto registration = source.Token().Register([&] {
            started = true;
            while (!release.load()) {
                std::this_thread::yield();
            }
            finished = true;
        });
        std::thread canceller([&source] { source.Cancel(); });
        // Dispose must meet a running callback; called before it started, it would merely remove
        // it.
        while (!started.load()) {
            std::this_thread::yield();
        }
        // The release needs a thread of its own because this one is about to block in Dispose. The
        // 50 ms leave time to get there first, so a Dispose that did not wait would return with
        // finished still false.
        std::thread releaser([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        });

        registration.Dispose();

        QVERIFY(finished.load());
        canceller.join();
        releaser.join();
    }

    // Callbacks bound to a context run on its thread through its event loop, never inside
    // Cancel or Register, and not at all once the context or the registration is gone.
    void contextBoundCallbacks_data() {
        // The first two columns choose the thread that cancels and whether it does so before
        // Register. The third names what happens while the callback is queued but has not run, and
        // the last says whether it may still run.
        QTest::addColumn<QString>("cancelOn");
        QTest::addColumn<bool>("cancelBeforeRegister");
        QTest::addColumn<QString>("thenBeforeTheLoopRuns");
        QTest::addColumn<bool>("runs");
        QTest::newRow("cancelled here") << u"here"_s << false << u""_s << true;
        QTest::newRow("cancelled on a worker") << u"worker"_s << false << u""_s << true;
        QTest::newRow("already cancelled") << u"here"_s << true << u""_s << true;
        QTest::newRow("context destroyed") << u"worker"_s << false << u"destroy context"_s << false;
        QTest::newRow("registration disposed") << u"here"_s << false << u"dispose"_s << false;
        QTest::newRow("already cancelled, disposed") << u"here"_s << true << u"dispose"_s << false;
    }

    void contextBoundCallbacks() {
        QFETCH(QString, cancelOn);
        QFETCH(bool, cancelBeforeRegister);
        QFETCH(QString, thenBeforeTheLoopRuns);
        QFETCH(bool, runs);

        CancellationSource source;
        auto cancel = [&] {
            if (cancelOn == u"worker") {
                // The thread works on a copy of the source, so this also relies on copies sharing
                // one cancellation state. Joining at once means the cancel is complete before the
                // test goes on.
                std::thread([source]() mutable { source.Cancel(); }).join();
            } else {
                source.Cancel();
            }
        };
        auto context = std::make_unique<QObject>();
        int calls = 0;
        QThread* ranOn = nullptr;
        if (cancelBeforeRegister) {
            cancel();
        }
        CancellationRegistration registration =
            source.Token().Register(context.get(), [&calls, &ranOn] {
                ++calls;
                ranOn = QThread::currentThread();
            });
        if (!cancelBeforeRegister) {
            cancel();
        }
        // The token is canceled by now in every row, yet nothing has run, as the callback waits
        // for the event loop.
        QCOMPARE(calls, 0);
        if (thenBeforeTheLoopRuns == u"destroy context") {
            context.reset();
        } else if (thenBeforeTheLoopRuns == u"dispose") {
            registration.Dispose();
        }
        QCoreApplication::processEvents();
        QCOMPARE(calls, runs ? 1 : 0);
        if (runs) {
            QCOMPARE(ranOn, QThread::currentThread());
        }
        // Disposing after the callback ran, or a second time, neither runs it again nor fails.
        registration.Dispose();
        QCoreApplication::processEvents();
        QCOMPARE(calls, runs ? 1 : 0);
    }

    // Here the context goes first and the cancel follows, the reverse of the "context destroyed"
    // row above. Cancel must then skip the callback and not touch the destroyed object.
    void aContextBoundCallbackOfAnUncancelledTokenNeverRuns() {
        auto context = std::make_unique<QObject>();
        int calls = 0;
        {
            CancellationSource source;
            auto registration = source.Token().Register(context.get(), [&calls] { ++calls; });
            context.reset();
            source.Cancel();
        }
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(CancellationTest)
#include "CancellationTest.moc"
