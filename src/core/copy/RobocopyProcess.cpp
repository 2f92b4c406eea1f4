#include "core/copy/RobocopyProcess.h"

#include "core/copy/RobocopyOutputDecoder.h"
#include "platform/ProcessArguments.h"
#include "platform/ProcessTree.h"

#include <QProcess>
#include <thread>

using namespace Qt::StringLiterals;

QString RobocopyProcess::ProgramName() {
    return u"robocopy"_s;
}

RobocopyProcess::RobocopyProcess(QString commandLine, QByteArray encoding,
                                 std::function<void(QAnyStringView)> onLine)
    : _commandLine(std::move(commandLine))
    , _encoding(std::move(encoding))
    , _onLine(std::move(onLine)) {
    _promise.start();
}

QFuture<RobocopyProcess::Outcome> RobocopyProcess::Finished() {
    return _promise.future();
}

void RobocopyProcess::Start() {
    // A thread of the run's own: a long copy must not hold a shared pool thread.
    std::thread([self = shared_from_this()] { self->Run(); }).detach();
}

void RobocopyProcess::Terminate() {
    {
        std::lock_guard lock(_mutex);
        _isTerminated = true;
        if (_processId > 0 && !_hasExited) {
            ProcessTree::Terminate(_processId, TerminationGrace);
        }
    }
    Complete(Outcome{.ExitCode = -1, .WasTerminated = true, .Failure = {}});
}

void RobocopyProcess::Complete(Outcome outcome) {
    std::lock_guard lock(_mutex);
    if (_isCompleted) {
        return;
    }
    _isCompleted = true;
    _promise.addResult(std::move(outcome));
    _promise.finish();
}

void RobocopyProcess::Run() {
    QProcess process;
    process.setProgram(ProgramName());
    ProcessArguments::SetCommandLine(process, _commandLine);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    ProcessTree::StartInNewGroup(process);
    {
        std::lock_guard lock(_mutex);
        if (_isTerminated) {
            return;
        }
    }
    process.start(QIODevice::ReadOnly);
    const bool started = process.waitForStarted(-1);
    {
        std::lock_guard lock(_mutex);
        if (!started) {
            _hasExited = true;
        } else {
            _processId = process.processId();
            // Terminate came while the program was being started.
            if (_isTerminated) {
                ProcessTree::Terminate(_processId, TerminationGrace);
            }
        }
    }
    if (!started) {
        Complete(Outcome{.ExitCode = -1, .WasTerminated = false, .Failure = process.errorString()});
        return;
    }

    ReadOutput(process);
    process.waitForFinished(-1);
    {
        std::lock_guard lock(_mutex);
        _hasExited = true;
    }
    if (process.exitStatus() == QProcess::NormalExit) {
        Complete(Outcome{.ExitCode = process.exitCode(), .WasTerminated = false, .Failure = {}});
    } else {
        Complete(Outcome{.ExitCode = -1, .WasTerminated = false, .Failure = process.errorString()});
    }
}

void RobocopyProcess::ReadOutput(QProcess& process) {
    RobocopyOutputDecoder decoder(_encoding, _onLine);
    // Reused for the whole run: a flood of output allocates nothing per chunk.
    QByteArray bytes(ReadChunkSize, Qt::Uninitialized);
    const auto handleAvailable = [&] {
        qsizetype read = 0;
        while ((read = process.read(bytes.data(), bytes.size())) > 0) {
            decoder.Feed(QByteArrayView(bytes.constData(), read));
        }
    };
    // Ends when the program has ended and what it wrote before has been read; a descendant that
    // still holds the output open does not keep the run waiting.
    while (process.waitForReadyRead(-1)) {
        handleAvailable();
    }
    handleAvailable();
    decoder.Finish();
}
