#pragma once

#include "common/Result.h"
#include "core/instance/InstanceReply.h"
#include "core/instance/InstanceRequest.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>

// The command-line side of a request: hands it to the running instance of this user, starting
// the app hidden first when no instance runs, prints the answer and yields the exit code.
class CommandLineClient {
public:
    // How long the running instance, or the one just started, may take until it listens.
    static constexpr std::chrono::seconds ConnectTimeout{30};

    // Runs in a QCoreApplication's event loop. Waits for the answer as long as the instance
    // keeps the connection, which a run that is waited for does until it ends.
    static QCoro::Task<int> SendAsync(QString mutexName, InstanceRequest request);

    // Writes the reply's output to standard output and its error to standard error, each with
    // a line end.
    static void Print(const InstanceReply& reply);

private:
    // Starts this program hidden and detached, without the console's streams, so that a script
    // that reads the output of the command line is not held by the instance that stays.
    static Result<> StartHiddenInstance();
    // Sends `line` and yields the line that comes back, without its line end.
    static QCoro::Task<Result<QByteArray>> ExchangeAsync(QString mutexName, QByteArray line);
};
