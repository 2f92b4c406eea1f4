/*
 * Steers coroutines with semaphores that start at zero permits, so a task stays suspended until
 * the test calls Release or cancels its token. TaskProbe holds the task under test and tells
 * whether and how it ended. Resumption may need the event loop, so outcomes are awaited with
 * QTRY_VERIFY, while plain QVERIFY checks what must hold at that very moment.
 */
#include "core/async/TaskScope.h"

#include "core/async/AsyncSemaphore.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QTest>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<int> AnswerAfter(AsyncSemaphore* gate, bool fail) {
    co_await gate->WaitAsync();
    if (fail) {
        throw std::runtime_error("broken");
    }
    co_return 7;
}

// The flag is set on both ways out, so it tells that the wait ended, not that it succeeded.
QCoro::Task<> WaitFor(AsyncSemaphore* gate, CancellationToken token, bool* ended) {
    try {
        co_await gate->WaitAsync(std::move(token));
    } catch (...) {
        *ended = true;
        // Rethrown so that the scope still sees how the task ended.
        throw;
    }
    *ended = true;
}

QCoro::Task<> FailAfter(AsyncSemaphore* gate, const char* message) {
    co_await gate->WaitAsync();
    throw std::runtime_error(message);
}

// False for any other exception, and also when nothing is thrown.
bool EndedWithScopeClosed(const TaskProbe<int>& probe) {
    try {
        probe.Rethrow();
    } catch (const ScopeClosedError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

class TaskScopeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guardPassesTheOutcomeOnOnlyWhileTheOwnerLives_data() {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("ownerGoesMeanwhile");
        QTest::newRow("result") << false << false;
        QTest::newRow("failure") << true << false;
        QTest::newRow("result after the owner went") << false << true;
        QTest::newRow("failure after the owner went") << true << true;
    }

    void guardPassesTheOutcomeOnOnlyWhileTheOwnerLives() {
        QFETCH(bool, fail);
        QFETCH(bool, ownerGoesMeanwhile);
        AsyncSemaphore gate(0);
        // The optional lets the test destroy the scope while the guarded task is still suspended.
        std::optional<TaskScope> scope(std::in_place);
        TaskProbe<int> probe(scope->Guard(AnswerAfter(&gate, fail)));
        QVERIFY(!probe.IsDone());
        if (ownerGoesMeanwhile) {
            scope.reset();
        }
        // Released only after the reset, so the inner task produces its outcome when the owner is
        // already gone.
        gate.Release();
        QTRY_VERIFY(probe.IsDone());
        if (ownerGoesMeanwhile) {
            QVERIFY(EndedWithScopeClosed(probe));
        } else if (fail) {
            QCOMPARE(probe.Error(), u"broken"_s);
        } else {
            QVERIFY(probe.Succeeded());
            QCOMPARE(probe.Value(), 7);
        }
    }

    void shutdownCancelsTheTokenAndWaitsForEveryStartedTask() {
        AsyncSemaphore cancellableGate(0);
        AsyncSemaphore deafGate(0);
        TaskScope scope;
        bool cancellableEnded = false;
        bool deafEnded = false;
        scope.Start(WaitFor(&cancellableGate, scope.Token(), &cancellableEnded));
        // The default token is not tied to the scope, so shutdown cannot cancel this wait; only
        // Release ends it.
        scope.Start(WaitFor(&deafGate, {}, &deafEnded));

        TaskProbe<> shutdown(scope.ShutdownAsync());
        // No event loop turn lies in between: the token must be cancelled before ShutdownAsync
        // first hands back control.
        QVERIFY(scope.Token().IsCancellationRequested());
        QVERIFY(!scope.Context());
        QTRY_VERIFY(cancellableEnded);
        // Gives a shutdown that does not wait for the deaf task the chance to finish, so that the
        // next check would catch it.
        QCoreApplication::processEvents();
        QVERIFY(!shutdown.IsDone());

        deafGate.Release();
        QTRY_VERIFY(shutdown.IsDone());
        QVERIFY(deafEnded);
        QVERIFY(shutdown.Succeeded());
    }

    void aStartedTaskThatFailsIsReportedOnTheDebugTrace() {
        AsyncSemaphore gate(0);
        TaskScope scope;
        scope.Start(FailAfter(&gate, "disk full"), "Saving");
        // Must be registered before the gate opens. The test fails if this exact text, made of the
        // label and the exception's message, does not arrive.
        QTest::ignoreMessage(QtWarningMsg, "Saving failed: disk full");
        gate.Release();
        TaskProbe<> shutdown(scope.ShutdownAsync());
        QTRY_VERIFY(shutdown.IsDone());
    }
};

QTEST_GUILESS_MAIN(TaskScopeTest)
#include "TaskScopeTest.moc"
