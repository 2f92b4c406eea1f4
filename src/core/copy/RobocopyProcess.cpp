/*
 * Runs a child program and turns its output into lines and one outcome. Start launches it and a
 * reading thread, which feeds the decoder until the output ends, collects the exit code and
 * completes the run; Terminate may complete it earlier. _mutex guards the state the threads share,
 * and the first outcome stays. A waiting coroutine is resumed through the UI dispatcher. The
 * object must be owned by a shared_ptr, because Finished and Complete call shared_from_this.
 */
#include "core/copy/RobocopyProcess.h"

#include "core/async/Dispatcher.h"
#include "core/copy/RobocopyOutputDecoder.h"

#include <memory>

using namespace Qt::StringLiterals;

QString RobocopyProcess::ProgramName() {
    return u"robocopy"_s;
}

RobocopyProcess::RobocopyProcess(QString program, QString commandLine, QByteArray encoding,
                                 std::function<void(QAnyStringView)> onLine,
                                 std::function<void()> onEnded)
    : _program(std::move(program))
    , _commandLine(std::move(commandLine))
    , _encoding(std::move(encoding))
    , _onLine(std::move(onLine))
    , _onEnded(std::move(onEnded)) {}

RobocopyProcess::~RobocopyProcess() {
    {
        // Released before Join: the reading thread needs _mutex to finish, so joining under it
        // would deadlock.
        std::lock_guard lock(_mutex);
        if (_processId > 0 && !_hasExited) {
            _process.Terminate(TerminationGrace);
        }
    }
    Join();
}

RobocopyProcess::Completion RobocopyProcess::Finished() {
    return Completion(shared_from_this());
}

RobocopyProcess::Completion::~Completion() {
    // Null after a move; the Completion moved to then does the clearing.
    if (_process) {
        std::lock_guard lock(_process->_mutex);
        _process->_awaiting = {};
    }
}

bool RobocopyProcess::Completion::await_ready() const {
    std::lock_guard lock(_process->_mutex);
    return _process->_outcome.has_value();
}

bool RobocopyProcess::Completion::await_suspend(std::coroutine_handle<> awaiting) {
    Q_ASSERT_X(Dispatcher::Ui().CheckAccess(), "RobocopyProcess::Finished",
               "to be awaited on the UI thread");
    std::lock_guard lock(_process->_mutex);
    // The outcome may have arrived since await_ready; returning false goes on at once instead of
    // waiting for a resume that nobody would post.
    if (_process->_outcome) {
        return false;
    }
    _process->_awaiting = awaiting;
    return true;
}

RobocopyProcess::Outcome RobocopyProcess::Completion::await_resume() const {
    std::lock_guard lock(_process->_mutex);
    return *_process->_outcome;
}

void RobocopyProcess::Start() {
    {
        std::lock_guard lock(_mutex);
        // Terminate came first and has already completed the run with -1, so no program or thread
        // is started.
        if (_isTerminated) {
            return;
        }
        const Result<> started = _process.Start(_program, _commandLine);
        if (!started) {
            _hasExited = true;
            Complete(lock, quillmere::Failure{
                               RunFailure{.HasStarted = false, .Reason = started.Error()}});
            return;
        }
        _processId = _process.ProcessId();
        // Set before the thread exists, so that Run's reset to false cannot come before it.
        _isReading = true;
    }
    // A thread of the run's own: a long copy must not hold a shared pool thread.
    _reader = std::thread([this] { Run(); });
}

bool RobocopyProcess::IsReading() const {
    std::lock_guard lock(_mutex);
    return _isReading;
}

void RobocopyProcess::Join() {
    // A mutex of its own lets several callers wait: the later ones find nothing joinable. _mutex
    // would block the thread being waited for.
    std::lock_guard lock(_joinMutex);
    if (_reader.joinable()) {
        _reader.join();
    }
}

void RobocopyProcess::Terminate() {
    std::lock_guard lock(_mutex);
    _isTerminated = true;
    if (_processId > 0 && !_hasExited) {
        _process.Terminate(TerminationGrace);
    }
    // Within the same lock: the reading thread, seeing the program end by this request, must
    // not complete the run first as ended by a signal.
    Complete(lock, -1);
}

void RobocopyProcess::Complete(const std::lock_guard<std::mutex>&, Outcome outcome) {
    // After Terminate has set -1, the exit code that the reading thread brings later is dropped
    // here.
    if (_outcome) {
        return;
    }
    _outcome = std::move(outcome);
    if (_awaiting) {
        // Posted rather than resumed here, since the caller holds _mutex and await_resume locks it
        // again.
        Dispatcher::Ui().Post([self = shared_from_this()] { self->ResumeAwaiting(); });
    }
}

void RobocopyProcess::ResumeAwaiting() {
    std::coroutine_handle<> awaiting;
    {
        std::lock_guard lock(_mutex);
        // Taken out under the lock and resumed outside it; it is empty if the waiting coroutine
        // was destroyed in the meantime.
        awaiting = std::exchange(_awaiting, {});
    }
    if (awaiting) {
        awaiting.resume();
    }
}

void RobocopyProcess::Run() {
    ReadToTheEnd();
    {
        std::lock_guard lock(_mutex);
        // Cleared before _onEnded, so that a join prompted by that callback finds the run no
        // longer reading.
        _isReading = false;
    }
    if (_onEnded) {
        _onEnded();
    }
}

void RobocopyProcess::ReadToTheEnd() {
    try {
        ReadOutput();
    } catch (const std::exception& error) {
        Abandon(QString::fromLocal8Bit(error.what()));
        return;
    }
    const Result<int> exit = Collect();
    std::lock_guard lock(_mutex);
    if (exit) {
        Complete(lock, exit.Value());
    } else {
        Complete(lock, quillmere::Failure{RunFailure{.HasStarted = true, .Reason = exit.Error()}});
    }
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
    _process.Terminate(TerminationGrace);
    // The run failed already; how the ended program went does not change that.
    static_cast<void>(Collect());
    std::lock_guard lock(_mutex);
    Complete(lock, quillmere::Failure{RunFailure{.HasStarted = true, .Reason = failure}});
}

Result<int> RobocopyProcess::Collect() {
    _process.WaitForExit();
    {
        // The wait runs without the lock, so Terminate can still act. The flag is set before
        // collecting, after which the process id may belong to another process.
        std::lock_guard lock(_mutex);
        _hasExited = true;
    }
    return _process.Collect();
}
