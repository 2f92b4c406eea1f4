#include "ui/viewmodel/Command.h"

#include "ui/viewmodel/AsyncCommand.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

// Completes the awaiting operation when Open() is called, so a test controls how long a run lasts.
class Gate : public QObject {
    Q_OBJECT

public:
    void Open() { Q_EMIT Opened(); }

Q_SIGNALS:
    void Opened();
};

QCoro::Task<> WaitThenMark(Gate* gate, bool* ended) {
    co_await qCoro(gate, &Gate::Opened);
    *ended = true;
}

class CommandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainCommandRunsOnlyWhenAvailable_data() {
        QTest::addColumn<bool>("hasPredicate");
        QTest::addColumn<bool>("predicate");
        QTest::addColumn<bool>("expectedRun");
        QTest::newRow("no condition") << false << false << true;
        QTest::newRow("condition holds") << true << true << true;
        QTest::newRow("condition fails") << true << false << false;
    }

    void plainCommandRunsOnlyWhenAvailable() {
        QFETCH(bool, hasPredicate);
        QFETCH(bool, predicate);
        QFETCH(bool, expectedRun);
        int runs = 0;
        Command command([&runs] { ++runs; },
                        hasPredicate ? std::function<bool()>([predicate] { return predicate; })
                                     : std::function<bool()>());
        QCOMPARE(command.CanExecute(), expectedRun);
        command.Execute();
        QCOMPARE(runs, expectedRun ? 1 : 0);
    }

    // A view reads the condition when the command announces a change, as a bound button does:
    // it sees the condition as it is at that moment, and a change that is not announced reaches
    // no view, though the command itself follows it at once.
    void raiseCanExecuteChangedAnnouncesTheCurrentCondition() {
        bool available = false;
        int runs = 0;
        Command command([&runs] { ++runs; }, [&available] { return available; });
        QList<bool> seen;
        connect(&command, &Command::CanExecuteChanged, this,
                [&seen, &command] { seen.append(command.CanExecute()); });

        available = true;
        QCOMPARE(seen, QList<bool>{});
        command.RaiseCanExecuteChanged();
        QCOMPARE(seen, QList<bool>{true});

        available = false;
        QCOMPARE(seen, QList<bool>{true});
        command.Execute();
        QCOMPARE(runs, 0);
        command.RaiseCanExecuteChanged();
        QCOMPARE(seen, (QList<bool>{true, false}));

        available = true;
        command.RaiseCanExecuteChanged();
        command.RaiseCanExecuteChanged();
        QCOMPARE(seen, (QList<bool>{true, false, true, true}));
        command.Execute();
        QCOMPARE(runs, 1);
    }

    void asyncCommandIsUnavailableWhileRunning() {
        Gate gate;
        int starts = 0;
        AsyncCommand command([&]() -> QCoro::Task<> {
            ++starts;
            co_await qCoro(&gate, &Gate::Opened);
        });
        QSignalSpy spy(&command, &Command::CanExecuteChanged);

        command.Execute();
        QCOMPARE(starts, 1);
        QVERIFY(command.IsRunning());
        QVERIFY(!command.CanExecute());
        QCOMPARE(spy.count(), 1);

        command.Execute();
        QCOMPARE(starts, 1);

        gate.Open();
        QTRY_VERIFY(!command.IsRunning());
        QVERIFY(command.CanExecute());
        QCOMPARE(spy.count(), 2);

        command.Execute();
        QCOMPARE(starts, 2);
        gate.Open();
        QTRY_VERIFY(command.CanExecute());
    }

    // The command goes while its operation waits: the operation goes on to its end, and the
    // command's own bookkeeping after it does not run on the gone command.
    void destroyingARunningAsyncCommandIsSafe() {
        Gate gate;
        bool ended = false;
        // Not a coroutine lambda: its captures would go with the command.
        auto command =
            std::make_unique<AsyncCommand>([&gate, &ended] { return WaitThenMark(&gate, &ended); });
        command->Execute();
        QVERIFY(command->IsRunning());
        command.reset();
        gate.Open();
        QTRY_VERIFY(ended);
        QCoreApplication::processEvents();
    }

    void asyncCommandHonoursItsCondition() {
        int starts = 0;
        AsyncCommand command(
            [&]() -> QCoro::Task<> {
                ++starts;
                co_return;
            },
            [] { return false; });
        QVERIFY(!command.CanExecute());
        QCoro::waitFor(command.ExecuteAsync());
        command.Execute();
        QCOMPARE(starts, 0);
    }

    void asyncCommandFailureFreesTheCommand() {
        Gate gate;
        AsyncCommand command([&]() -> QCoro::Task<> {
            co_await qCoro(&gate, &Gate::Opened);
            throw std::runtime_error("disk gone");
        });

        bool caught = false;
        // Named: the coroutine reads its captures through the lambda after it suspends.
        const auto awaitCommand = [&]() -> QCoro::Task<> {
            try {
                co_await command.ExecuteAsync();
            } catch (const std::runtime_error& error) {
                caught = QString::fromUtf8(error.what()) == u"disk gone";
            }
        };
        auto awaited = awaitCommand();
        gate.Open();
        QCoro::waitFor(std::move(awaited));
        QVERIFY(caught);
        QVERIFY(command.CanExecute());

        QTest::ignoreMessage(QtWarningMsg, "Command failed: disk gone");
        command.Execute();
        QVERIFY(!command.CanExecute());
        gate.Open();
        QTRY_VERIFY(command.CanExecute());
    }
};

QTEST_GUILESS_MAIN(CommandTest)
#include "CommandTest.moc"
