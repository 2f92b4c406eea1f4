// Sends one raw line to an instance channel and prints the answer, for the end-to-end test that
// the running instance does not hear a process of another user.
//
//     InstanceProbe <instance name> <line>
//
// Exits with 0 after an answer, 1 when the instance closed the connection without one, and 2
// when nothing listens.

#include "platform/InstanceEndpoint.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: InstanceProbe <instance name> <line>\n", stderr);
        return 2;
    }
    // A console tool without a window: the blocking calls hold up nothing.
    QLocalSocket socket;
    socket.setSocketOptions(InstanceEndpoint::ClientOptions());
    socket.connectToServer(InstanceEndpoint::ChannelName(arguments[1]));
    if (!socket.waitForConnected(5000)) {
        return 2;
    }
    QByteArray line = arguments[2].toUtf8();
    line.append('\n');
    socket.write(line);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(10000)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout);
    return answer.isEmpty() ? 1 : 0;
}
