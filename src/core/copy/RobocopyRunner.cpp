/*
 * Starts robocopy for a job, connects its output to a line handler and keeps the process until its
 * reading thread can be joined. RunJobAsync launches the program before it returns and hands back
 * a task for the outcome. When a reading thread ends, it posts a clean-up to the UI thread, which
 * joins it and drops the process from the list; WaitForRunsEndedAsync and the destructor deal with
 * runs still listed. Command, path and error marker questions are passed on to the classes that
 * answer them.
 */
#include "core/copy/RobocopyRunner.h"

#include "core/async/BlockingWork.h"
#include "core/async/Dispatcher.h"
#include "core/copy/RobocopyCommand.h"
#include "core/copy/RobocopyErrorMarkers.h"
#include "core/copy/RobocopyLineHandler.h"
#include "core/copy/RobocopyProcess.h"
#include "core/model/JobConfig.h"
#include "platform/ConsoleDecoder.h"
#include "platform/ConsoleEncoding.h"

#include <vector>

using namespace Qt::StringLiterals;

QString RobocopyRunner::BuildCommand(const JobConfig& job, FolderPathStyle style) {
    return RobocopyCommand::BuildCommand(job, style);
}

QString RobocopyRunner::CleanFolderPath(const QString& path, FolderPathStyle style) {
    return RobocopyCommand::CleanFolderPath(path, style);
}

QString RobocopyRunner::EscapePathForRobocopy(const QString& path) {
    return RobocopyCommand::EscapePathForRobocopy(path);
}

const QStringList& RobocopyRunner::ErrorKeywords() {
    return RobocopyErrorMarkers::ErrorKeywords();
}

bool RobocopyRunner::IsRobocopyErrorLine(QStringView line) {
    return RobocopyErrorMarkers::IsRobocopyErrorLine(line);
}

bool RobocopyRunner::IsRobocopyErrorLine(QLatin1StringView line) {
    return RobocopyErrorMarkers::IsRobocopyErrorLine(line);
}

QByteArray RobocopyRunner::GetSystemConsoleEncoding() {
    const QByteArray name = ConsoleEncoding::SystemName();
    // A name the decoder does not accept counts like no name at all, and both fall back to UTF-8.
    if (!name.isEmpty() && ConsoleDecoder(name).IsValid()) {
        return name;
    }
    return QByteArrayLiteral("UTF-8");
}

// The runs whose reading thread has not been joined yet. UI thread.
struct RobocopyRunner::Runs {
    // Shared ownership matters after a cancellation: the outcome arrives while the thread may
    // still be reading, and dropping the last reference then would block in the destructor's join.
    std::vector<std::shared_ptr<RobocopyProcess>> processes;

    void JoinEnded() {
        std::erase_if(processes, [](const std::shared_ptr<RobocopyProcess>& process) {
            if (process->IsReading()) {
                return false;
            }
            // The thread has finished reading, so at most its closing callback is left to wait
            // for.
            process->Join();
            return true;
        });
    }
};

// The runs are held by a shared_ptr so that posted clean-ups can refer to them weakly; the mutex
// is shared by the line handlers of this runner's runs.
RobocopyRunner::RobocopyRunner(Clock clock, QByteArray outputEncoding, QString program)
    : _clock(std::move(clock))
    , _outputEncoding(std::move(outputEncoding))
    , _program(std::move(program))
    , _uiUpdateLock(std::make_shared<std::mutex>())
    , _runs(std::make_shared<Runs>()) {}

RobocopyRunner::~RobocopyRunner() {
    // All trees first, so that their graces overlap.
    for (const std::shared_ptr<RobocopyProcess>& process : _runs->processes) {
        process->Terminate();
    }
    for (const std::shared_ptr<RobocopyProcess>& process : _runs->processes) {
        process->Join();
    }
}

// Not a coroutine itself: the job and token references are used up before it returns, and the
// coroutine it ends in takes its arguments by value.
QCoro::Task<RobocopyRunner::RunOutcome>
RobocopyRunner::RunJobAsync(const JobConfig& job, ProgressCallback onProgress,
                            ErrorCallback onErrorFound, CancellationToken cancellationToken,
                            LineCallback onLine) {
    const QByteArray encoding =
        _outputEncoding.isEmpty() ? GetSystemConsoleEncoding() : _outputEncoding;
    auto handler = std::make_shared<RobocopyLineHandler>(
        job.Name(), _clock, _uiUpdateLock, std::move(onProgress), std::move(onErrorFound));
    // Runs on the reading thread, with the caller's callback ahead of the handler. The closure
    // shares the handler, which therefore lives as long as the process.
    const auto handleLine = [handler, onLine = std::move(onLine)](QAnyStringView line) {
        if (onLine) {
            onLine(line);
        }
        handler->HandleLine(line);
    };
    // Called on the reading thread, which cannot join itself, hence the post. The weak reference
    // lets the action do nothing once the runner is gone.
    const auto joinWhenEnded = [runs = std::weak_ptr<Runs>(_runs)] {
        Dispatcher::Ui().Post([runs] {
            if (const std::shared_ptr<Runs> alive = runs.lock()) {
                alive->JoinEnded();
            }
        });
    };
    auto process = std::make_shared<RobocopyProcess>(_program, RobocopyCommand::BuildCommand(job),
                                                     encoding, handleLine, joinWhenEnded);
    // Registered before Start, so that a cancellation in between is not lost: Terminate marks the
    // run and Start then launches nothing.
    CancellationRegistration registration = RegisterKill(cancellationToken, process);
    process->Start();
    // A run that failed to start or was terminated beforehand has no thread to join. One that has
    // already finished reading is left to its own destructor.
    if (process->IsReading()) {
        _runs->processes.push_back(process);
    }
    return AwaitExitAsync(std::move(process), std::move(registration));
}

QCoro::Task<> RobocopyRunner::WaitForRunsEndedAsync() {
    _runs->JoinEnded();
    // Passes a copy of the list, since a clean-up on the UI thread may change the original while
    // the joins are under way.
    return JoinAllAsync(_runs->processes);
}

QCoro::Task<>
RobocopyRunner::JoinAllAsync(std::vector<std::shared_ptr<RobocopyProcess>> processes) {
    // At most ends of the app no run is left, and the exit goes on without a hop.
    if (processes.empty()) {
        co_return;
    }
    auto joinAll = [processes = std::move(processes)] {
        for (const std::shared_ptr<RobocopyProcess>& process : processes) {
            process->Join();
        }
    };
    // A join may last as long as the program runs, so it is handed over as blocking work and
    // awaited.
    co_await BlockingWork::RunAsync(std::move(joinAll));
}

CancellationRegistration RobocopyRunner::RegisterKill(const CancellationToken& token,
                                                      std::shared_ptr<RobocopyProcess> process) {
    // The callback shares ownership, so the process exists whenever a cancellation calls it.
    return token.Register([process = std::move(process)] {
        try {
            process->Terminate();
        } catch (...) {
            // Ending a tree that is already gone is no failure of the cancelling caller.
        }
    });
}

QCoro::Task<RobocopyRunner::RunOutcome>
RobocopyRunner::AwaitExitAsync(std::shared_ptr<RobocopyProcess> process,
                               CancellationRegistration registration) {
    // After a cancellation this returns -1 without waiting for the program to end; the list of
    // runs looks after the thread from then on.
    RunOutcome outcome = co_await process->Finished();
    // With the outcome settled a cancellation has nothing left to change, so the registration ends
    // before the caller goes on.
    registration.Dispose();
    co_return outcome;
}
