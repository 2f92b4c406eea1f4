#include "platform/InstanceConnection.h"

#include <QLocalSocket>

InstanceConnection::InstanceConnection(QLocalSocket* socket)
    : QObject(socket)
    , _socket(socket) {}

void InstanceConnection::Reply(const QByteArray& line) {
    if (_hasReplied) {
        return;
    }
    _hasReplied = true;
    _socket->write(line);
    _socket->write("\n", 1);
    // Disconnecting writes out what is pending first.
    _socket->disconnectFromServer();
}
