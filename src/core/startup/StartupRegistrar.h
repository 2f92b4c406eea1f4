#pragma once

#include "common/Result.h"
#include "core/async/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringView>
#include <chrono>
#include <memory>
#include <optional>

class QProcess;

// The logon task that starts the app hidden whenever the user logs on, kept by the system's
// task scheduler through the "schtasks" program. Holds no state. Every operation runs
// `program`, ProgramName found through the program search or another schtasks at its path,
// without blocking the calling thread; await them on the UI thread.
class StartupRegistrar {
public:
    static constexpr QStringView TaskName = u"QuillmereAutoStart";
    static constexpr QStringView ProgramName = u"schtasks";
    // How long the plain query may take, output included, before it counts as "not registered".
    static constexpr std::chrono::milliseconds QueryTimeout{5000};
    // What a query that overran its time gets to end on its own, on the same clock, before it
    // is killed.
    static constexpr std::chrono::milliseconds TerminationGrace{500};

    // The five command lines, exactly as schtasks receives them.
    static QString QueryCommandLine();
    static QString XmlQueryCommandLine();
    static QString DeleteCommandLine();
    static QString CreateCommandLine(const QString& executablePath);
    static QString ImportCommandLine(const QString& xmlFilePath);

    // The exported definition with the settings the app wants: runs and keeps running on
    // battery, no execution time limit, and starts five seconds after logon. Text edits only:
    // everything else, the XML declaration included, stays as exported.
    static QString AdjustTaskXml(QString xml);

    // The program that the task definition starts, as the scheduler's export names it; none
    // when the definition cannot be read or starts no program.
    static std::optional<QString> ProgramOfTask(const QString& definition);

    // The running executable, or the app's folder with the executable's usual name where the
    // running one cannot be determined.
    static QString ExecutablePath();
    // "<TaskName>_<32 hex digits>.xml" in the user's temporary folder.
    static QString NewTemporaryXmlPath();

    // True when a task of that name exists. Any failure, a non-zero exit or a query that has
    // not ended within QueryTimeout (its process tree is then ended) counts as false.
    static QCoro::Task<bool> IsRegisteredAsync(QString program, Clock clock = Clock::System());
    // True when the task's definition starts `executablePath` (its whole program path, with the
    // file system's letter case); any failure counts as false.
    static QCoro::Task<bool> IsValidlyRegisteredAsync(QString program,
                                                      QString executablePath = ExecutablePath());
    // Creates or replaces the task for `executablePath`, then adjusts its definition (best
    // effort: a failed export or import leaves the task as created). Fails when schtasks cannot
    // be started for the creation.
    static QCoro::Task<Result<>> RegisterAsync(QString program,
                                               QString executablePath = ExecutablePath());
    // Deletes the task; exit codes are not examined (a missing task is fine). Fails when
    // schtasks cannot be started.
    static QCoro::Task<Result<>> UnregisterAsync(QString program);

private:
    enum class Output { Read, Pass };
    struct Outcome {
        bool IsStarted = false;
        // False when the run was ended for taking too long.
        bool IsFinished = false;
        int ExitCode = -1;
        QByteArray StandardOutput;

        bool IsSuccess() const { return IsStarted && IsFinished && ExitCode == 0; }
    };

    // Runs `program` with `commandLine` until it ends; with `timeoutClock`, for at most
    // QueryTimeout of that clock's time.
    static QCoro::Task<Outcome> RunAsync(QString program, QString commandLine, Output output,
                                         std::optional<Clock> timeoutClock = std::nullopt);
    static QCoro::Task<> EndWhenDueAsync(Clock clock, std::shared_ptr<QProcess> process,
                                         CancellationToken token, std::shared_ptr<bool> isDue);
    static QCoro::Task<> WaitUntilEndedAsync(std::shared_ptr<QProcess> process);
    // Why a run did not start.
    static Failure NotStarted();
};
