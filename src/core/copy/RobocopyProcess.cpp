#include "core/copy/RobocopyProcess.h"

#include "core/copy/RobocopyOutputDecoder.h"
#include "platform/ProcessTree.h"

#include <memory>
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
    QString failure;
    {
        std::lock_guard lock(_mutex);
        if (_isTerminated) {
            return;
        }
        failure = _process.Start(ProgramName(), _commandLine);
        _processId = _process.ProcessId();
        _hasExited = !failure.isEmpty();
    }
    if (!failure.isEmpty()) {
        Complete(Outcome{.ExitCode = -1, .WasTerminated = false, .Failure = failure});
        return;
    }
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
    try {
        ReadOutput();
    } catch (const std::exception& error) {
        Abandon(QString::fromLocal8Bit(error.what()));
        return;
    }
    const PipedProcess::Exit exit = Collect();
    Complete(Outcome{.ExitCode = exit.ExitCode, .WasTerminated = false, .Failure = exit.Failure});
}

void RobocopyProcess::ReadOutput() {
    RobocopyOutputDecoder decoder(_encoding, _onLine);
    // Reused for the whole run: a flood of output allocates nothing per chunk.
    const auto bytes = std::make_unique_for_overwrite<char[]>(ReadChunkSize);
    qsizetype read = 0;
    while ((read = _process.Read(bytes.get(), ReadChunkSize)) > 0) {
        decoder.Feed(QByteArrayView(bytes.get(), read));
    }
    decoder.Finish();
}

void RobocopyProcess::Abandon(const QString& failure) {
    {
        std::lock_guard lock(_mutex);
        ProcessTree::Terminate(_processId, TerminationGrace);
    }
    Collect();
    Complete(Outcome{.ExitCode = -1, .WasTerminated = false, .Failure = failure});
}

PipedProcess::Exit RobocopyProcess::Collect() {
    _process.WaitForExit();
    {
        std::lock_guard lock(_mutex);
        _hasExited = true;
    }
    return _process.Collect();
}
