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
        std::thread([&process, &failure] { failure = process.Start(u"sleep"_s, u"30"_s); }).join();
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
        QCOMPARE(process.Start(u"grep"_s, u"-E \"^Sig(Blk|Ign)\" /proc/self/status"_s), QString());
        const QList<QByteArray> lines = ReadAll(process).trimmed().split('\n');
        process.WaitForExit();
        QCOMPARE(process.Collect().ExitCode, 0);

        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].simplified(), QByteArray("SigBlk: 0000000000000000"));
        const quint64 ignored =
            lines[1].mid(lines[1].indexOf(':') + 1).trimmed().toULongLong(nullptr, 16);
        QVERIFY2((ignored & (quint64{1} << (SIGPIPE - 1))) == 0, lines[1].constData());
    }
};

QTEST_GUILESS_MAIN(PipedProcessTest)
#include "PipedProcessTest.moc"
