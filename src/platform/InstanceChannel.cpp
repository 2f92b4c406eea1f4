#include "platform/InstanceChannel.h"

#include "platform/InstanceName.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr QByteArrayView ActivateMessage = "show\n";
constexpr qint64 MaxMessageLength = 64;
constexpr std::chrono::milliseconds RetryInterval{50};

// An abstract socket name is shared by every user of the machine, like the lock, and vanishes
// with the process that listens, so a killed instance leaves nothing behind.
QString SocketName(const QString& mutexName) {
    return InstanceName::ToLocalName(mutexName);
}

// Waiting for a state change rather than for "connected" alone: a refused connection reports
// an error, and must end the wait at once so that the next attempt can follow. Not a coroutine:
// the caller awaits the change while its socket lives.
auto NextStateChange(QLocalSocket& socket, const QDeadlineTimer& deadline) {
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
    _server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(_server, &QLocalServer::newConnection, this, &InstanceChannel::OnNewConnection);
    if (!_server->listen(SocketName(_mutexName))) {
        delete _server;
        _server = nullptr;
        return false;
    }
    return true;
}

void InstanceChannel::OnNewConnection() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0) {
            OnReadyRead(socket);
        }
    }
}

void InstanceChannel::OnReadyRead(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxMessageLength) {
            socket->abort();
        }
        return;
    }
    const QByteArray message = socket->readLine(MaxMessageLength);
    socket->disconnectFromServer();
    if (message == ActivateMessage) {
        Q_EMIT ActivationRequested();
    }
}

QCoro::Task<bool> InstanceChannel::RequestActivationAsync(QString mutexName,
                                                          std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    const QString name = SocketName(mutexName);
    while (true) {
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(name);
        while (IsWaiting(socket, QLocalSocket::ConnectingState, deadline)) {
            co_await NextStateChange(socket, deadline);
        }
        if (socket.state() == QLocalSocket::ConnectedState) {
            socket.write(ActivateMessage.data(), ActivateMessage.size());
            // Disconnecting writes out what is pending first.
            socket.disconnectFromServer();
            while (IsWaiting(socket, QLocalSocket::ClosingState, deadline)) {
                co_await NextStateChange(socket, deadline);
            }
            co_return socket.state() == QLocalSocket::UnconnectedState;
        }
        if (deadline.remainingTime() <= RetryInterval.count()) {
            co_return false;
        }
        co_await QCoro::sleepFor(RetryInterval);
    }
}
