#pragma once

#include "core/async/CancellationRegistration.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/copy/RobocopyProcess.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/ProgressReport.h"
#include "platform/FolderPathStyle.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QCoroTask>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class JobConfig;

// Runs robocopy for a job. Its static part turns a job into robocopy's argument string
// (RobocopyCommand) and recognises error lines (RobocopyErrorMarkers); those operations are
// stateless and callable from any thread.
class RobocopyRunner {
public:
    // See RobocopyCommand.
    static QString BuildCommand(const JobConfig& job,
                                FolderPathStyle style = SystemFolderPathStyle);
    static QString CleanFolderPath(const QString& path,
                                   FolderPathStyle style = SystemFolderPathStyle);
    static QString EscapePathForRobocopy(const QString& path);

    // Running robocopy and reading its output.
    using ProgressCallback = std::function<void(const ProgressReport&)>;
    using ErrorCallback = std::function<void(const ErrorLogItem&)>;
    using RunFailure = RobocopyProcess::RunFailure;
    // robocopy's exit code, -1 when the run was cancelled, or why it has neither.
    using RunOutcome = RobocopyProcess::Outcome;
    // Receives every output line as read, before the progress and error handling sees it.
    using LineCallback = std::function<void(QAnyStringView line)>;

    // See RobocopyErrorMarkers.
    static const QStringList& ErrorKeywords();
    static bool IsRobocopyErrorLine(QStringView line);
    static bool IsRobocopyErrorLine(QLatin1StringView line);
    // The name of the encoding of robocopy's output: the system's console encoding when it can
    // be decoded, else UTF-8.
    static QByteArray GetSystemConsoleEncoding();

    // Progress is throttled on `clock`; an empty `outputEncoding` means the system's console
    // encoding, chosen at each run. Runs `program`: robocopy by name through the program search,
    // or another at its path.
    explicit RobocopyRunner(Clock clock = Clock::System(), QByteArray outputEncoding = {},
                            QString program = RobocopyProcess::ProgramName());
    RobocopyRunner(const RobocopyRunner&) = delete;
    RobocopyRunner& operator=(const RobocopyRunner&) = delete;
    // Terminates the runs still going and joins their reading threads: no callback is called
    // once the runner is gone.
    ~RobocopyRunner();

    // Runs robocopy with BuildCommand(job) and yields its exit code, or -1 when `token` was
    // cancelled (robocopy's whole process tree is then ended and the result delivered at once),
    // or fails with a RunFailure when robocopy could not be started or did not end by itself.
    // The job is read before this returns. The callbacks are called on the run's own reading
    // thread, one output line at a time, in order; when robocopy ends by itself all of them
    // have returned before the result is delivered. Called and awaited on the UI thread, where
    // the awaiting coroutine resumes. `onLine` is called on the reading thread like the other
    // callbacks.
    QCoro::Task<RunOutcome> RunJobAsync(const JobConfig& job, ProgressCallback onProgress,
                                        ErrorCallback onErrorFound,
                                        CancellationToken cancellationToken,
                                        LineCallback onLine = {});

    // Completes when the reading thread of every run has ended and been joined, so that no
    // robocopy of the runner's is left: a cancelled run's tree takes up to
    // RobocopyProcess::TerminationGrace. For the end of the app, once the runs are cancelled.
    QCoro::Task<> WaitForRunsEndedAsync();

private:
    struct Runs;

    static CancellationRegistration RegisterKill(const CancellationToken& token,
                                                 std::shared_ptr<RobocopyProcess> process);
    static QCoro::Task<> JoinAllAsync(std::vector<std::shared_ptr<RobocopyProcess>> processes);
    static QCoro::Task<RunOutcome> AwaitExitAsync(std::shared_ptr<RobocopyProcess> process,
                                                  CancellationRegistration registration);

    Clock _clock;
    QByteArray _outputEncoding;
    QString _program;
    // Shared with the runs, which may outlive the runner by the moments a terminated robocopy
    // takes to end.
    std::shared_ptr<std::mutex> _uiUpdateLock;
    // Shared with the reading threads, which hand their end over to the UI thread.
    std::shared_ptr<Runs> _runs;
};
