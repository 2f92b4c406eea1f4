#pragma once

#include "common/Result.h"
#include "platform/PipedProcess.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// One run of the robocopy program, started by name through the program search or at a path, with a
// thread of its own that reads the standard output, decodes it and hands it over line by line. The
// thread belongs to the object, which joins it at the latest when it is destroyed; its owner keeps
// it until the thread has ended (see RobocopyRunner), since a terminated run completes before.
class RobocopyProcess : public std::enable_shared_from_this<RobocopyProcess> {
public:
    // Why a run has no exit code although nobody asked it to end.
    struct RunFailure {
        // False when robocopy could not be started; true when it started and did not end by
        // itself (a signal from outside, a failure of reading its output).
        bool HasStarted = false;
        // In the system's words.
        QString Reason;
    };
    // robocopy's exit code, -1 when the run was terminated on request, or why it has neither.
    using Outcome = quillmere::Result<int, RunFailure>;

    // How long the program's tree may take to clean up after a request to end.
    static constexpr std::chrono::milliseconds TerminationGrace{3000};

    static constexpr qsizetype ReadChunkSize = 64 * 1024;

    // The name it is found by through the program search, and is called by in messages.
    static QString ProgramName();

    // Runs `program` (ProgramName() or a path) with `commandLine`. `onLine` is called on the
    // reading thread, in output order, one line at a time, as the output decoder hands it over.
    // `onEnded` is the reading thread's last act, once the program has been collected; the thread
    // can be joined at once then.
    RobocopyProcess(QString program, QString commandLine, QByteArray encoding,
                    std::function<void(QAnyStringView)> onLine, std::function<void()> onEnded = {});
    RobocopyProcess(const RobocopyProcess&) = delete;
    RobocopyProcess& operator=(const RobocopyProcess&) = delete;
    // A program still running is terminated; waits for the reading thread.
    ~RobocopyProcess();

    // Starts the program, unless Terminate came first, and the thread that reads its output;
    // returns as soon as the program runs or is known not to. A program that cannot be started
    // completes the outcome with the reason.
    void Start();

    // Ends the program's whole tree if it is running and completes the outcome at once as
    // terminated; lines being handled at that moment may still arrive afterwards. Callable from
    // any thread, any number of times.
    void Terminate();

    class Completion;
    // Completes when the program has ended and all its output has been handed over, or at once
    // on Terminate. To be awaited on the UI thread, where the awaiting coroutine resumes.
    Completion Finished();

    // True from Start until the reading thread has ended.
    bool IsReading() const;
    // Waits for the reading thread to end and joins it; it ends once the program has ended,
    // which a terminated program does within TerminationGrace. Callable from any thread.
    void Join();

private:
    void Run();
    void ReadToTheEnd();
    void ReadOutput();
    // Ends the program's tree after a failure of the reading thread; the run's outcome is that
    // failure.
    void Abandon(const QString& failure);
    // Waits for the program's end and collects it; from then on Terminate leaves it alone.
    Result<int> Collect();
    // The first outcome is the run's; the caller holds _mutex.
    void Complete(const std::lock_guard<std::mutex>& lock, Outcome outcome);
    void ResumeAwaiting();

    const QString _program;
    const QString _commandLine;
    const QByteArray _encoding;
    const std::function<void(QAnyStringView)> _onLine;
    const std::function<void()> _onEnded;

    // Started by the owner's thread, then used by the reading thread only, but for Terminate.
    PipedProcess _process;
    std::thread _reader;
    std::mutex _joinMutex;

    mutable std::mutex _mutex;
    bool _isReading = false;
    std::optional<Outcome> _outcome;
    // The coroutine waiting for the outcome; cleared when it is resumed or destroyed.
    std::coroutine_handle<> _awaiting;
    bool _isTerminated = false;
    bool _hasExited = false;
    qint64 _processId = 0;
};

// The outcome reaches the UI thread as a dispatched action, whose hand-over between the threads
// is annotated for the sanitizer.
class RobocopyProcess::Completion {
public:
    explicit Completion(std::shared_ptr<RobocopyProcess> process)
        : _process(std::move(process)) {}
    Completion(Completion&&) = default;
    Completion& operator=(Completion&&) = delete;
    // A coroutine destroyed while it waits is not resumed.
    ~Completion();

    bool await_ready() const;
    bool await_suspend(std::coroutine_handle<> awaiting);
    Outcome await_resume() const;

private:
    std::shared_ptr<RobocopyProcess> _process;
};
