#include "platform/InstanceConnection.h"

#include <QLocalSocket>

InstanceConnection::InstanceConnection(QLocalSocket* socket)
    : QObject(socket)
    , _socket(socket) {}

void InstanceConnection::Reply(const QByteArray& line) {
    // A peer that has gone, and whose socket waits for its deletion, takes no answer.
    if (_hasReplied || _socket->state() != QLocalSocket::ConnectedState) {
        return;
    }
    _hasReplied = true;
    _socket->write(line);
    _socket->write("\n", 1);
    // Disconnecting writes out what is pending first.
    _socket->disconnectFromServer();
}
