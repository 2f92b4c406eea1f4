/*
 * Runs both ends of the local socket between a running instance and later starts. On the listening
 * side, each accepted socket waits for one line, has its user checked, and then either raises the
 * activation signal or is wrapped in a connection object for the receiver to answer. On the
 * connecting side, coroutines retry until a deadline and, for activation, send the fixed message
 * and wait for the socket to close.
 */
#include "platform/InstanceChannel.h"

#include "platform/InstanceConnection.h"
#include "platform/InstanceEndpoint.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr QByteArrayView ActivateMessage = "show\n";
constexpr std::chrono::milliseconds RetryInterval{50};

// Waiting for a state change rather than for "connected" alone: a refused connection reports
// an error, and must end the wait at once so that the next attempt can follow.
auto NextStateChange(QLocalSocket& socket, const QDeadlineTimer& deadline) {
    // Bounded by the time left rather than the full timeout, so repeated waits together keep to
    // one deadline.
    return qCoro(&socket, &QLocalSocket::stateChanged,
                 std::chrono::milliseconds{deadline.remainingTime()});
}

bool IsWaiting(const QLocalSocket& socket, QLocalSocket::LocalSocketState state,
               const QDeadlineTimer& deadline) {
    return socket.state() == state && !deadline.hasExpired();
}

} // namespace

InstanceChannel::InstanceChannel(QString mutexName, QObject* parent)
    : QObject(parent)
    , _mutexName(std::move(mutexName)) {}

bool InstanceChannel::Listen() {
    if (_server != nullptr && _server->isListening()) {
        return true;
    }
    _server = new QLocalServer(this);
    _server->setSocketOptions(InstanceEndpoint::ServerOptions());
    connect(_server, &QLocalServer::newConnection, this, &InstanceChannel::OnNewConnection);
    if (!_server->listen(InstanceEndpoint::ChannelName(_mutexName))) {
        // Clearing the pointer lets a later call start again with a new server.
        delete _server;
        _server = nullptr;
        return false;
    }
    return true;
}

void InstanceChannel::OnNewConnection() {
    // Takes every pending connection, since several may be queued by the time the slot runs.
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data may have arrived before the handler was connected, and no further signal need come
        // for it.
        if (socket->bytesAvailable() > 0) {
            OnReadyRead(socket);
        }
    }
}

void InstanceChannel::OnReadyRead(QLocalSocket* socket) {
    // Exactly 4096 bytes without a line end still wait, as the end may be the next byte; 4097 are
    // too many.
    const bool isTooLong = !socket->canReadLine() && socket->bytesAvailable() > MaxLineLength;
    if (!socket->canReadLine() && !isTooLong) {
        return;
    }
    // One line per connection: whatever follows it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    // The user is checked before any of the line is taken from the socket, so a refused peer
    // triggers no signal.
    if (!InstanceEndpoint::IsClientOfSameUser(*socket)) {
        qInfo("Refused a request to this instance from a process of another user");
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Room for the limit, one excess byte and the line end. A line of 4097 bytes plus its end
    // loses only the end, and a longer one is cut to 4097, so the receiver can tell either by its
    // length.
    QByteArray line = socket->readLine(MaxLineLength + 2);
    if (line == ActivateMessage) {
        socket->disconnectFromServer();
        Q_EMIT ActivationRequested();
        return;
    }
    if (line.endsWith('\n')) {
        line.chop(1);
    } else {
        line.truncate(MaxLineLength + 1);
    }
    // The connection is a child of the socket, which deletes itself after disconnecting, so the
    // receiver must not keep a plain pointer to it.
    Q_EMIT RequestReceived(new InstanceConnection(socket), line);
}

QCoro::Task<std::unique_ptr<QLocalSocket>>
InstanceChannel::ConnectAsync(QString mutexName, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    const QString name = InstanceEndpoint::ChannelName(mutexName);
    while (true) {
        // Each attempt gets a new socket, and the failed one is destroyed with its loop pass.
        auto socket = std::make_unique<QLocalSocket>();
        socket->setSocketOptions(InstanceEndpoint::ClientOptions());
        socket->connectToServer(name);
        while (IsWaiting(*socket, QLocalSocket::ConnectingState, deadline)) {
            co_await NextStateChange(*socket, deadline);
        }
        if (socket->state() == QLocalSocket::ConnectedState) {
            co_return std::move(socket);
        }
        // With 50 ms or less left, the pause would use up the remaining time, so the wait ends
        // here with null.
        if (deadline.remainingTime() <= RetryInterval.count()) {
            co_return std::unique_ptr<QLocalSocket>();
        }
        co_await QCoro::sleepFor(RetryInterval);
    }
}

QCoro::Task<bool> InstanceChannel::RequestActivationAsync(QString mutexName,
                                                          std::chrono::milliseconds timeout) {
    // Started before connecting, so time spent on that shortens the wait for closing below.
    const QDeadlineTimer deadline(timeout);
    const std::unique_ptr<QLocalSocket> socket =
        co_await ConnectAsync(std::move(mutexName), timeout);
    if (!socket) {
        co_return false;
    }
    socket->write(ActivateMessage.data(), ActivateMessage.size());
    // Disconnecting writes out what is pending first.
    socket->disconnectFromServer();
    while (IsWaiting(*socket, QLocalSocket::ClosingState, deadline)) {
        co_await NextStateChange(*socket, deadline);
    }
    // A socket still closing at the deadline counts as failure, because the message may not have
    // gone out.
    co_return socket->state() == QLocalSocket::UnconnectedState;
}
