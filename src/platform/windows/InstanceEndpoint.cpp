#include "platform/InstanceEndpoint.h"

#include "platform/InstanceName.h"

#include <QByteArray>
#include <vector>
#include <windows.h>

namespace {

// The user SID of a process's token, as bytes; empty when the token cannot be read. A process of
// the same account can be read even when it runs elevated; one of another account cannot,
// short of the debug privilege, and counts as foreign.
std::vector<BYTE> UserOfProcess(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool isRead =
        size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != FALSE;
    ::CloseHandle(token);
    if (!isRead) {
        return {};
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid)) {
        return {};
    }
    const auto* first = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(first, first + ::GetLengthSid(sid));
}

std::vector<BYTE> UserOfProcessId(ULONG processId) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return {};
    }
    std::vector<BYTE> user = UserOfProcess(process);
    ::CloseHandle(process);
    return user;
}

const std::vector<BYTE>& CurrentUser() {
    static const std::vector<BYTE> user = UserOfProcess(::GetCurrentProcess());
    return user;
}

bool IsOfCurrentUser(ULONG processId) {
    const std::vector<BYTE>& current = CurrentUser();
    return !current.empty() && UserOfProcessId(processId) == current;
}

// The socket's pipe; null while it is not connected.
HANDLE PipeOf(const QLocalSocket& socket) {
    const qintptr descriptor = socket.socketDescriptor();
    const auto pipe = reinterpret_cast<HANDLE>(descriptor);
    return descriptor <= 0 || pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
}

} // namespace

// Pipe names form one namespace for the whole machine; the user's SID keeps each user's channel
// apart. Without a readable SID the server cannot restrict its pipe and does not listen, and a
// client takes no instance for its own.
QString InstanceEndpoint::ChannelName(QStringView mutexName) {
    QString name = InstanceName::ToLocalName(mutexName);
    const std::vector<BYTE>& user = CurrentUser();
    if (!user.empty()) {
        const QByteArray sid(reinterpret_cast<const char*>(user.data()),
                             static_cast<qsizetype>(user.size()));
        name += QLatin1Char('-');
        name += QString::fromLatin1(sid.toHex());
    }
    return name;
}

// The pipe's access list names this user alone, so no other account can even connect, whether
// the instance runs elevated or not.
QLocalServer::SocketOptions InstanceEndpoint::ServerOptions() {
    return QLocalServer::UserAccessOption;
}

QLocalSocket::SocketOptions InstanceEndpoint::ClientOptions() {
    return QLocalSocket::NoOptions;
}

// The pipe's access list (ServerOptions) admits no process of another account to begin with. The
// process behind a client is not looked up: the window's activation request writes its line and
// ends at once, and a process that has ended can no longer be opened.
bool InstanceEndpoint::IsClientOfSameUser(const QLocalSocket&) {
    return true;
}

// Another account could create a pipe of this name while no instance listens; the process
// behind the pipe tells.
bool InstanceEndpoint::IsServerOfSameUser(const QLocalSocket& socket) {
    const HANDLE pipe = PipeOf(socket);
    ULONG processId = 0;
    return pipe != nullptr && ::GetNamedPipeServerProcessId(pipe, &processId) != FALSE &&
           IsOfCurrentUser(processId);
}
