#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QStringView>

// Where the instance channel listens, and who may use it: the running instance takes requests
// only from processes of its own user, and a client talks only to an instance of its own user.
class InstanceEndpoint {
public:
    // Linux: an abstract socket named after the instance name, one for the machine like the lock;
    // the peer's user decides. Windows: a named pipe whose name carries the user's SID, so that
    // each user has a channel of their own.
    static QString ChannelName(QStringView mutexName);
    // Windows: the pipe admits this user alone.
    static QLocalServer::SocketOptions ServerOptions();
    static QLocalSocket::SocketOptions ClientOptions();

    // On the listening side: whether the process that connected `socket` runs as this process's
    // user. Linux: false when that cannot be told. Windows: the pipe admits this user alone.
    static bool IsClientOfSameUser(const QLocalSocket& socket);
    // On the connecting side: whether the process listening at the other end of `socket` runs as
    // this process's user. False when that cannot be told.
    static bool IsServerOfSameUser(const QLocalSocket& socket);
};
