/*
 * Sends real signals to the test process itself and checks that a live TerminationSignals object
 * reports each one, with its number, through TerminationRequested. The first test runs once per
 * signal row and then checks that the default disposition is back; the second checks that a new
 * object still receives signals after an earlier one was destroyed.
 */
#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <unistd.h>

class TerminationSignalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalsArriveAsRequests_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGINT") << int{SIGINT};
        QTest::newRow("SIGHUP") << int{SIGHUP};
    }

    // A handler that failed to install lets the signal end this test process, which fails it.
    void signalsArriveAsRequests() {
        QFETCH(int, signalNumber);
        {
            TerminationSignals signals;
            QSignalSpy requests(&signals, &TerminationSignals::TerminationRequested);

            QCOMPARE(::kill(::getpid(), signalNumber), 0);
            // Both signals go out before the event loop runs again, so the count of 2 needs a
            // handler that outlives its first signal and requests that are not merged.
            QCOMPARE(::kill(::getpid(), signalNumber), 0);
            QTRY_COMPARE(requests.count(), 2);
            QCOMPARE(requests.at(0).at(0).toInt(), signalNumber);
            QCOMPARE(requests.at(1).at(0).toInt(), signalNumber);
        }
        // A null new action makes sigaction only read the current disposition. This stands outside
        // the block because the object must be destroyed first.
        struct sigaction restored {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &restored), 0);
        QVERIFY(restored.sa_handler == SIG_DFL);
    }

    void aNewObjectWorksAfterTheFirstIsGone() {
        { TerminationSignals first; }
        TerminationSignals second;
        QSignalSpy requests(&second, &TerminationSignals::TerminationRequested);
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        QTRY_COMPARE(requests.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "TerminationSignalsTest.moc"
