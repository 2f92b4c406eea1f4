#include "platform/InstanceChannel.h"

#include "platform/InstanceName.h"

#include <QCoroTask>
#include <QLocalSocket>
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
    void init() {
        _name = u"Global\\QuillmereTest_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void secondStartReachesTheListener() {
        InstanceChannel channel(_name);
        QSignalSpy activations(&channel, &InstanceChannel::ActivationRequested);
        QVERIFY(channel.Listen());

        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 5s)));
        QTRY_COMPARE(activations.count(), 1);
        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 5s)));
        QTRY_COMPARE(activations.count(), 2);
    }

    void listenerThatStartsLateIsStillReached() {
        InstanceChannel channel(_name);
        QSignalSpy activations(&channel, &InstanceChannel::ActivationRequested);
        QTimer::singleShot(300ms, &channel, [&channel] { QVERIFY(channel.Listen()); });

        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 10s)));
        QTRY_COMPARE(activations.count(), 1);
    }

    void withoutListenerTheRequestGivesUp() {
        QVERIFY(!QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 200ms)));
    }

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
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(InstanceName::ToLocalName(_name));
        QTRY_COMPARE(socket.state(), QLocalSocket::ConnectedState);
        socket.write(message);
        socket.flush();
        socket.disconnectFromServer();
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);

        // A real request afterwards is counted on top, so the table row's count is exact.
        QVERIFY(QCoro::waitFor(InstanceChannel::RequestActivationAsync(_name, 5s)));
        QTRY_COMPARE(spy.count(), activations + 1);
        QTest::qWait(50);
        QCOMPARE(spy.count(), activations + 1);
    }
};

QTEST_GUILESS_MAIN(InstanceChannelTest)
#include "InstanceChannelTest.moc"
