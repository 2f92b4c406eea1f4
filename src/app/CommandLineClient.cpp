/*
 * Carries one request to the running instance over a local socket and turns the answer into
 * console text and an exit code. SendAsync starts a hidden instance if the lock is free, then lets
 * ExchangeAsync connect, send the line and collect the answer. A failure to start, to exchange or
 * to parse is printed here and ends with NotDone. The waits are coroutines, so an event loop must
 * be running.
 */
#include "app/CommandLineClient.h"

#include "platform/InstanceChannel.h"
#include "platform/InstanceEndpoint.h"
#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QLocalSocket>
#include <QProcess>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// An empty text writes nothing, not even a line end, so a reply with only one text leaves the
// other stream untouched. "done" goes out as "done\n", and "done\n" stays as it is.
void Write(std::FILE* stream, QString text) {
    if (text.isEmpty()) {
        return;
    }
    if (!text.endsWith(u'\n')) {
        text += u'\n';
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QCoro::Task<int> CommandLineClient::SendAsync(QString mutexName, InstanceRequest request) {
    // The lock is free only while no instance runs; it is let go at once, for the instance
    // started next to take.
    InstanceLock probe(mutexName);
    if (probe.TryAcquire()) {
        probe.Release();
        const Result<> started = StartHiddenInstance();
        if (!started) {
            Print(InstanceReply::Failed(InstanceReply::NotDone, started.Error()));
            co_return InstanceReply::NotDone;
        }
    }
    const Result<QByteArray> answer =
        co_await ExchangeAsync(std::move(mutexName), request.ToLine());
    if (!answer) {
        Print(InstanceReply::Failed(InstanceReply::NotDone, answer.Error()));
        co_return InstanceReply::NotDone;
    }
    const Result<InstanceReply> reply = InstanceReply::FromLine(answer.Value());
    if (!reply) {
        Print(InstanceReply::Failed(InstanceReply::NotDone, reply.Error()));
        co_return InstanceReply::NotDone;
    }
    Print(reply.Value());
    co_return reply->ExitCode;
}

void CommandLineClient::Print(const InstanceReply& reply) {
    Write(stdout, reply.Output);
    Write(stderr, reply.Error);
}

// Success means only that the process was launched; whether it listens shows later, when
// ExchangeAsync connects.
Result<> CommandLineClient::StartHiddenInstance() {
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({u"--hidden"_s});
    // Not the script's folder, which the instance would otherwise keep in use for its lifetime.
    process.setWorkingDirectory(QCoreApplication::applicationDirPath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        return Failure{u"Quillmere could not be started: "_s + process.errorString()};
    }
    return {};
}

QCoro::Task<Result<QByteArray>> CommandLineClient::ExchangeAsync(QString mutexName,
                                                                 QByteArray line) {
    const std::unique_ptr<QLocalSocket> socket =
        co_await InstanceChannel::ConnectAsync(std::move(mutexName), ConnectTimeout);
    if (!socket) {
        co_return Failure{u"No running instance of Quillmere could be reached."_s};
    }
    // Checked before the write, so that the request's text does not reach another user's process.
    if (!InstanceEndpoint::IsServerOfSameUser(*socket)) {
        co_return Failure{u"The running instance of Quillmere belongs to another user."_s};
    }
    // Collected as it arrives: the instance closes the connection right after its answer.
    auto received = std::make_shared<QByteArray>();
    QLocalSocket* connection = socket.get();
    QObject::connect(connection, &QLocalSocket::readyRead, connection,
                     [connection, received] { received->append(connection->readAll()); });
    line.append('\n');
    connection->write(line);
    // The state may pass through closing before it is unconnected, so each change is tested again.
    // A connection that has already ended skips the loop, as no further change would wake it.
    while (connection->state() != QLocalSocket::UnconnectedState) {
        co_await qCoro(connection, &QLocalSocket::stateChanged);
    }
    received->append(connection->readAll());
    // Only the first line counts: "abc\nxyz" gives "abc". Bytes without a line end are a
    // broken-off answer and fail.
    const qsizetype end = received->indexOf('\n');
    if (end < 0) {
        co_return Failure{
            u"The running instance of Quillmere ended the request without an answer."_s};
    }
    co_return received->left(end);
}
