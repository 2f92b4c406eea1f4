/*
 * Tests the channel through which a second start of the program reaches the one already running,
 * over real local sockets inside one process. A test opens a listener on a fresh name and then
 * plays the client, through the static request calls or a socket of its own. Listener and client
 * share one thread, so the event loop has to keep turning, which QCoro::waitFor and the QTRY
 * macros take care of. Activations are counted by a signal spy, while other lines arrive through
 * RequestReceived and are answered on the connection that comes with them.
 */
#include "platform/InstanceChannel.h"

#include "platform/InstanceEndpoint.h"
#include "platform/InstanceName.h"

#include <QCoroTask>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

class InstanceChannelTest : public QObject {
    Q_OBJECT

private:
    QString _name;

private Q_SLOTS:
    // Runs before each test function and each table row. The random part keeps parallel runs, and
    // a real instance, from answering on the same name.
    void init() {
        _name = u"Global\\QuillmereTest_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void secondStartReachesTheListener() {
        InstanceChannel channel(_name);
        QSignalSpy activations(&channel, &InstanceChannel::ActivationRequested);
        QVERIFY(channel.Listen());

        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 5s)));
        QTRY_COMPARE(activations.count(), 1);
        // A second request shows that the listener goes on accepting after it has served one.
        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 5s)));
        QTRY_COMPARE(activations.count(), 2);
    }

    void listenerThatStartsLateIsStillReached() {
        InstanceChannel channel(_name);
        QSignalSpy activations(&channel, &InstanceChannel::ActivationRequested);
        // Fires inside the event loop that waitFor runs below, so for the first 300 ms the request
        // finds nobody and has to keep trying within its 10 seconds.
        QTimer::singleShot(300ms, &channel, [&channel] { QVERIFY(channel.Listen()); });

        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 10s)));
        QTRY_COMPARE(activations.count(), 1);
    }

    void withoutListenerTheRequestGivesUp() {
        QVERIFY(!QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 200ms)));
    }

    // The failed Listen must leave its object usable: the same second channel succeeds once the
    // first is destroyed. A name that differs only by a suffix is independent of both.
    void nameIsTakenOnlyWhileTheListenerLives() {
        auto first = std::make_unique<InstanceChannel>(_name);
        QVERIFY(first->Listen());
        InstanceChannel second(_name);
        QVERIFY(!second.Listen());

        first.reset();
        QVERIFY(second.Listen());
        InstanceChannel other(_name + u"-other"_s);
        QVERIFY(other.Listen());
    }

    void onlyTheActivationMessageActivates_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("activations");

        // The match is exact in case, in content and in the closing line end; the rows below each
        // break one of these and must not activate.
        QTest::newRow("activation") << QByteArray("show\n") << 1;
        QTest::newRow("upper case") << QByteArray("SHOW\n") << 0;
        QTest::newRow("other command") << QByteArray("exit\n") << 0;
        QTest::newRow("without line end") << QByteArray("show") << 0;
        QTest::newRow("trailing text") << QByteArray("show now\n") << 0;
        QTest::newRow("long line") << QByteArray(4096, 'x') << 0;
    }

    void onlyTheActivationMessageActivates() {
        QFETCH(QByteArray, message);
        QFETCH(int, activations);

        InstanceChannel channel(_name);
        QSignalSpy spy(&channel, &InstanceChannel::ActivationRequested);
        QVERIFY(channel.Listen());

        QLocalSocket socket;
        // An abstract socket name lives in the kernel and has no file. The option must be set
        // before connecting, or Qt would look for a socket file instead.
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(InstanceName::ToLocalName(_name));
        QTRY_COMPARE(socket.state(), QLocalSocket::ConnectedState);
        socket.write(message);
        socket.flush();
        // Closes only after the pending bytes are written, so the message goes out whole before
        // the state changes.
        socket.disconnectFromServer();
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);

        // A real request afterwards is counted on top, so the table row's count is exact.
        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 5s)));
        QTRY_COMPARE(spy.count(), activations + 1);
        // The check above stops at the first match, so a surplus activation could still be on its
        // way. For "exit" the count must be 0 + 1 = 1 and still be 1 after this pause.
        QTest::qWait(50);
        QCOMPARE(spy.count(), activations + 1);
    }

    // Any other line is handed over without its line end, with a connection that carries one
    // answer back; a line that never ends is cut just past the longest one taken.
    void requestIsHandedOverAndAnswered_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("handed");

        // Taken from the class, so the rows follow the limit if it changes.
        const qsizetype longest = InstanceChannel::MaxLineLength;
        QTest::newRow("request") << "{\"request\":\"status\"}\n"_ba
                                 << "{\"request\":\"status\"}"_ba;
        QTest::newRow("empty line") << "\n"_ba << QByteArray();
        QTest::newRow("second line not read") << "first\nsecond\n"_ba
                                              << "first"_ba;
        QTest::newRow("longest line") << QByteArray(longest, 'x') + '\n'
                                      << QByteArray(longest, 'x');
        // One byte past the limit is kept on purpose: a line of exactly the limit arrives with
        // that length, a longer one with the limit plus one, so the receiver can tell them apart.
        // Three times the limit without a line end is cut to the same length.
        QTest::newRow("one byte longer") << QByteArray(longest + 1, 'x') + '\n'
                                         << QByteArray(longest + 1, 'x');
        QTest::newRow("never ended")
            << QByteArray(3 * longest, 'x') << QByteArray(longest + 1, 'x');
    }

    void requestIsHandedOverAndAnswered() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, handed);

        InstanceChannel channel(_name);
        QSignalSpy activations(&channel, &InstanceChannel::ActivationRequested);
        QList<QByteArray> lines;
        connect(&channel, &InstanceChannel::RequestReceived, this,
                [&lines](InstanceConnection* connection, const QByteArray& line) {
                    lines.append(line);
                    connection->Reply("answer"_ba);
                    // Only the first reply counts; the client must receive "answer" and the line
                    // end that Reply adds, and nothing of this one.
                    connection->Reply("ignored"_ba);
                });
        QVERIFY(channel.Listen());

        const std::unique_ptr<QLocalSocket> socket =
            QCoro::waitFor(InstanceChannel::ConnectAsync(_name, 5s));
        QVERIFY(socket);
        QVERIFY(InstanceEndpoint::IsServerOfSameUser(*socket));
        QByteArray received;
        connect(socket.get(), &QLocalSocket::readyRead, this,
                [&received, &socket] { received += socket->readAll(); });
        socket->write(sent);
        // The client never closes the socket itself, so this also checks that the listener hangs
        // up after its answer.
        QTRY_COMPARE(socket->state(), QLocalSocket::UnconnectedState);
        // Picks up bytes that the readyRead handler has not taken by the time the socket closes.
        received += socket->readAll();

        QCOMPARE(received, "answer\n"_ba);
        QCOMPARE(lines, QList<QByteArray>{handed});
        QCOMPARE(activations.count(), 0);
    }

    // A peer that leaves before its answer takes the connection with it.
    void connectionGoesWithItsPeer() {
        InstanceChannel channel(_name);
        QPointer<InstanceConnection> handed;
        connect(&channel, &InstanceChannel::RequestReceived, this,
                [&handed](InstanceConnection* connection) { handed = connection; });
        QVERIFY(channel.Listen());

        std::unique_ptr<QLocalSocket> socket =
            QCoro::waitFor(InstanceChannel::ConnectAsync(_name, 5s));
        QVERIFY(socket);
        socket->write("{}\n");
        // Proves that a connection existed, without which the null check below would pass for
        // nothing. QPointer turns null when its object is destroyed.
        QTRY_VERIFY(handed);
        socket.reset();
        QTRY_VERIFY(handed.isNull());
    }
};

QTEST_GUILESS_MAIN(InstanceChannelTest)
#include "InstanceChannelTest.moc"
