#include "platform/PipedProcess.h"

#include "platform/TerminationSignals.h"
#include "support/TestProcesses.h"

#include <QTest>
#include <csignal>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The app's own signal handling while it starts a program: SIGTERM and its kin handled, SIGPIPE
// ignored, every signal blocked in the calling thread. Undone on destruction.
struct AppSignalHandling {
    AppSignalHandling()
        : previousPipe(std::signal(SIGPIPE, SIG_IGN)) {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previousMask);
    }
    AppSignalHandling(const AppSignalHandling&) = delete;
    AppSignalHandling& operator=(const AppSignalHandling&) = delete;
    ~AppSignalHandling() {
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        std::signal(SIGPIPE, previousPipe);
    }

    TerminationSignals handled;
    void (*previousPipe)(int);
    sigset_t previousMask{};
};

QByteArray ReadAll(PipedProcess& process) {
    QByteArray output;
    char buffer[4096];
    qsizetype read = 0;
    while ((read = process.Read(buffer, sizeof(buffer))) > 0) {
        output.append(buffer, read);
    }
    return output;
}

} // namespace

class PipedProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The program ends with the app, not with the thread that happened to start it.
    void outlivesTheThreadThatStartedIt() {
        PipedProcess process;
        QString failure;
        std::thread([&process, &failure] {
            failure = process.Start(u"sleep"_s, u"30"_s).Error();
        }).join();
        QCOMPARE(failure, QString());

        QTest::qWait(300);
        QVERIFY(TestProcesses::IsAlive(process.ProcessId()));
    }

    // The app's signal handling stays the app's: the program starts with no signal blocked and
    // SIGPIPE not ignored, while the app handles SIGTERM, ignores SIGPIPE and blocks every signal
    // in the starting thread.
    void startsWithTheUsualSignals() {
        const AppSignalHandling app;
        PipedProcess process;
        QCOMPARE(process.Start(u"grep"_s, u"-E \"^Sig(Blk|Ign)\" /proc/self/status"_s).Error(),
                 QString());
        const QList<QByteArray> lines = ReadAll(process).trimmed().split('\n');
        process.WaitForExit();
        QCOMPARE(process.Collect().Value(), 0);

        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].simplified(), QByteArray("SigBlk: 0000000000000000"));
        const quint64 ignored =
            lines[1].mid(lines[1].indexOf(':') + 1).trimmed().toULongLong(nullptr, 16);
        QVERIFY2((ignored & (quint64{1} << (SIGPIPE - 1))) == 0, lines[1].constData());
    }

    void terminateEndsTheWholeGroup_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<QString>("failure");

        // The grace runs out while the program still runs.
        QTest::newRow("the program ignores the request")
            << u"trap '' TERM; sleep 300 & echo $!; wait"_s << 300 << u"Killed (signal 9)"_s;
        // The program ends long before its grace: the descendant goes with it, while the
        // program's id still holds the group's.
        QTest::newRow("a descendant ignores the request")
            << u"trap '' TERM; sleep 300 & echo $!; trap - TERM; wait"_s << 60000
            << u"Terminated (signal 15)"_s;
    }

    void terminateEndsTheWholeGroup() {
        QFETCH(QString, script);
        QFETCH(int, graceMs);
        QFETCH(QString, failure);
        PipedProcess process;
        QCOMPARE(process.Start(u"sh"_s, u"-c \""_s + script + u'"').Error(), QString());
        char buffer[64];
        const qsizetype read = process.Read(buffer, sizeof(buffer));
        const qint64 descendant = QByteArray(buffer, read).trimmed().toLongLong();
        QVERIFY(TestProcesses::IsAlive(descendant));

        // Asked while another thread waits for output.
        std::thread reader([&process] { ReadAll(process); });
        QTest::qWait(100);
        process.Terminate(std::chrono::milliseconds(graceMs));
        reader.join();
        process.WaitForExit();
        QCOMPARE(process.Collect().Error(), failure);
        QTRY_VERIFY_WITH_TIMEOUT(!TestProcesses::IsAlive(descendant), 2000);
    }
};

QTEST_GUILESS_MAIN(PipedProcessTest)
#include "PipedProcessTest.moc"
