#pragma once

#include <QByteArray>
#include <QObject>

class QLocalSocket;

// The connection of one request that came through the instance channel, for the receiver to
// answer once. It goes with its socket when the peer has gone, answered or not; a receiver that
// answers later holds it through a QPointer.
class InstanceConnection : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `socket`.
    explicit InstanceConnection(QLocalSocket* socket);

    // Sends `line` and a line end, then closes the connection once they are out. Later calls do
    // nothing.
    void Reply(const QByteArray& line);

private:
    QLocalSocket* _socket;
    bool _hasReplied = false;
};
