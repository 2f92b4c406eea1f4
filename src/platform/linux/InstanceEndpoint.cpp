#include "platform/InstanceEndpoint.h"

#include "platform/InstanceName.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The credentials the kernel recorded when the connection was made; a peer cannot forge them.
bool IsPeerOfSameUser(const QLocalSocket& socket) {
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0) {
        return false;
    }
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0 ||
        length != sizeof(credentials)) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

} // namespace

// An abstract socket name is shared by every user of the machine, like the lock, and vanishes
// with the process that listens, so a killed instance leaves nothing behind.
QString InstanceEndpoint::ChannelName(QStringView mutexName) {
    return InstanceName::ToLocalName(mutexName);
}

QLocalServer::SocketOptions InstanceEndpoint::ServerOptions() {
    return QLocalServer::AbstractNamespaceOption;
}

QLocalSocket::SocketOptions InstanceEndpoint::ClientOptions() {
    return QLocalSocket::AbstractNamespaceOption;
}

bool InstanceEndpoint::IsClientOfSameUser(const QLocalSocket& socket) {
    return IsPeerOfSameUser(socket);
}

bool InstanceEndpoint::IsServerOfSameUser(const QLocalSocket& socket) {
    return IsPeerOfSameUser(socket);
}
