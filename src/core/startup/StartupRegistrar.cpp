/*
 * Keeps a logon task in the system's scheduler by composing schtasks command lines, running them
 * and judging what comes back. The query, registration and removal operations go through RunAsync,
 * which gives an Outcome with the exit state and, if asked, the output. Registration is a chain:
 * create the task, export its definition, edit the XML as text, import it again. Only the plain
 * query passes a clock and so gets a time limit; EndWhenDueAsync then runs beside the wait and
 * shares the process and a flag with it.
 */
#include "core/startup/StartupRegistrar.h"

#include "common/WindowsCommandLine.h"
#include "core/async/CancellationSource.h"
#include "core/async/OperationCanceledError.h"
#include "platform/FileNameCase.h"
#include "platform/InstallLayout.h"
#include "platform/ProcessArguments.h"
#include "platform/ProcessTree.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// A zero duration, which the task scheduler takes as no limit at all.
const QString ExecutionTimeLimitOff = u"<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"_s;

// One element on one line, in any letter case; [^\n] rather than "." so that a carriage return
// of a CR LF export is part of the run, as the line structure of the export demands.
const QRegularExpression
    ExecutionTimeLimitPattern(u"<ExecutionTimeLimit>[^\\n]*?</ExecutionTimeLimit>"_s,
                              QRegularExpression::CaseInsensitiveOption);

// Adds the quotes without escaping anything inside, so it suits fixed text such as TaskName; paths
// go through QuoteWindowsArgument.
QString Quoted(QStringView text) {
    return u'"' + text.toString() + u'"';
}

} // namespace

QString StartupRegistrar::QueryCommandLine() {
    return u"/query /tn "_s + Quoted(TaskName);
}

QString StartupRegistrar::XmlQueryCommandLine() {
    return QueryCommandLine() + u" /xml"_s;
}

// /f drops the confirmation question, which nobody could answer: RunAsync gives the program the
// null device as its input.
QString StartupRegistrar::DeleteCommandLine() {
    return u"/delete /tn "_s + Quoted(TaskName) + u" /f"_s;
}

QString StartupRegistrar::CreateCommandLine(const QString& executablePath) {
    // The task's command line names the program as its first argument, and that command line
    // is itself one argument of schtasks: quoted twice by the Windows rules, so that any path
    // comes through whole.
    const std::string taskRun =
        quillmere::QuoteWindowsArgument(executablePath.toStdString()) + " --hidden";
    // /rl highest runs the task with the user's highest privileges, and /f replaces a task of the
    // same name, so registering again needs no deletion first.
    return u"/create /tn \""_s + TaskName + u"\" /tr "_s +
           QString::fromStdString(quillmere::QuoteWindowsArgument(taskRun)) +
           u" /sc onlogon /rl highest /f"_s;
}

// Needs /f because RegisterAsync imports under the same name that it has used for the creation.
QString StartupRegistrar::ImportCommandLine(const QString& xmlFilePath) {
    return u"/create /tn \""_s + TaskName + u"\" /xml "_s +
           QString::fromStdString(quillmere::QuoteWindowsArgument(xmlFilePath.toStdString())) +
           u" /f"_s;
}

QString StartupRegistrar::AdjustTaskXml(QString xml) {
    // This edit and the next are exact, case-sensitive matches: a setting that is already false or
    // absent stays as exported.
    xml.replace(u"<DisallowStartIfOnBatteries>true</DisallowStartIfOnBatteries>"_s,
                u"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"_s);
    xml.replace(u"<StopIfGoingOnBatteries>true</StopIfGoingOnBatteries>"_s,
                u"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"_s);
    // An existing limit is looked for first, so that the definition does not end up with two:
    // PT72H becomes PT0S. Without one, the element goes in front of Priority or, failing that, at
    // the end of Settings.
    if (xml.contains(ExecutionTimeLimitPattern)) {
        xml.replace(ExecutionTimeLimitPattern, ExecutionTimeLimitOff);
    } else if (xml.contains(u"<Priority>"_s)) {
        xml.replace(u"<Priority>"_s, ExecutionTimeLimitOff + u"\n    <Priority>"_s);
    } else {
        xml.replace(u"</Settings>"_s, u"    "_s + ExecutionTimeLimitOff + u"\n  </Settings>"_s);
    }
    xml.replace(u"<LogonTrigger>"_s, u"<LogonTrigger>\n      <Delay>PT5S</Delay>"_s);
    return xml;
}

// Walks the XML with a stack of the open elements' names, so that a Command counts only directly
// below Task, Actions and Exec, and returns the first one found. A malformed definition ends the
// loop through atEnd() and gives none.
std::optional<QString> StartupRegistrar::ProgramOfTask(const QString& definition) {
    QXmlStreamReader reader(definition);
    QStringList path;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        } else if (token == QXmlStreamReader::StartElement) {
            path.append(reader.name().toString());
            if (path.join(u'/') == u"Task/Actions/Exec/Command") {
                QString command = reader.readElementText();
                // Text that is cut off or holds a child element is an error; the part read so far
                // must not pass for the program.
                if (reader.hasError()) {
                    break;
                }
                // The scheduler keeps a program given in quotes with its quotes.
                if (command.size() >= 2 && command.startsWith(u'"') && command.endsWith(u'"')) {
                    // The size test keeps a lone quote, which both starts and ends with one, from
                    // being cut to a negative length.
                    command = command.sliced(1, command.size() - 2);
                }
                return command;
            }
        }
    }
    return std::nullopt;
}

// Uses native separators because IsValidlyRegisteredAsync compares this path as text with the
// task's program, where a forward slash and a backslash would differ.
QString StartupRegistrar::ExecutablePath() {
    const QString running = QCoreApplication::applicationFilePath();
    if (!running.isEmpty()) {
        return QDir::toNativeSeparators(running);
    }
    return QDir::toNativeSeparators(
        QDir(QCoreApplication::applicationDirPath()).filePath(InstallLayout::ExecutableFileName()));
}

// Only makes up a name; RegisterAsync writes and removes the file. The fresh UUID keeps concurrent
// registrations from sharing one file.
QString StartupRegistrar::NewTemporaryXmlPath() {
    const QString name = TaskName + u'_' + QUuid::createUuid().toString(QUuid::Id128) + u".xml"_s;
    return QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath(name));
}

QCoro::Task<bool> StartupRegistrar::IsRegisteredAsync(QString program, Clock clock) {
    const Outcome outcome = co_await RunAsync(program, QueryCommandLine(), Output::Read, clock);
    co_return outcome.IsSuccess() &&
        QString::fromLocal8Bit(outcome.StandardOutput).contains(TaskName);
}

QCoro::Task<bool> StartupRegistrar::IsValidlyRegisteredAsync(QString program,
                                                             QString executablePath) {
    // An empty path must not reach the comparison below, where it would equal an empty Command
    // element.
    if (executablePath.isEmpty()) {
        co_return false;
    }
    const Outcome outcome = co_await RunAsync(program, XmlQueryCommandLine(), Output::Read);
    if (!outcome.IsSuccess()) {
        co_return false;
    }
    const std::optional<QString> started =
        ProgramOfTask(QString::fromLocal8Bit(outcome.StandardOutput));
    co_return started.has_value() && QString::compare(*started, executablePath, FileNameCase) == 0;
}

QCoro::Task<Result<>> StartupRegistrar::RegisterAsync(QString program, QString executablePath) {
    const Outcome created =
        co_await RunAsync(program, CreateCommandLine(executablePath), Output::Pass);
    if (!created.IsStarted) {
        co_return NotStarted();
    }

    const QString xmlPath = NewTemporaryXmlPath();
    // The adjustment is best effort: whatever fails here leaves the task as created.
    try {
        const Outcome exported = co_await RunAsync(program, XmlQueryCommandLine(), Output::Read);
        const QString definition = QString::fromLocal8Bit(exported.StandardOutput);
        if (exported.IsSuccess() && !definition.isEmpty()) {
            QFile file(xmlPath);
            const QByteArray bytes = AdjustTaskXml(definition).toUtf8();
            // Only a completely written file is imported, since the import replaces the task's
            // whole definition.
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(bytes) == bytes.size() && file.flush()) {
                file.close();
                co_await RunAsync(program, ImportCommandLine(xmlPath), Output::Pass);
            }
        }
    } catch (...) {
    }
    // Stands outside the try block, so the file goes after success, failure or exception alike; if
    // it was never written, remove() just returns false.
    QFile::remove(xmlPath);
    co_return {};
}

QCoro::Task<Result<>> StartupRegistrar::UnregisterAsync(QString program) {
    const Outcome deleted = co_await RunAsync(program, DeleteCommandLine(), Output::Pass);
    if (!deleted.IsStarted) {
        co_return NotStarted();
    }
    co_return {};
}

Failure StartupRegistrar::NotStarted() {
    return Failure{u"The program \""_s + ProgramName + u"\" could not be started"_s};
}

// Starts the program, lets the time-out run beside it if there is a clock, waits for the end and
// only then reads the process into an Outcome. A failed start is reported in IsStarted, not
// thrown.
QCoro::Task<StartupRegistrar::Outcome>
StartupRegistrar::RunAsync(QString program, QString commandLine, Output output,
                           std::optional<Clock> timeoutClock) {
    // Shared with the time-out, which may resume after this run has ended.
    auto process = std::make_shared<QProcess>();
    process->setProgram(program);
    ProcessArguments::SetCommandLine(*process, commandLine);
    ProcessTree::StartInNewGroup(*process);
    // Read keeps standard output for the Outcome and forwards only the error stream to the app's
    // own; Pass forwards both.
    process->setProcessChannelMode(output == Output::Read ? QProcess::ForwardedErrorChannel
                                                          : QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());

    CancellationSource endTimeOut;
    auto isTimedOut = std::make_shared<bool>(false);
    process->start(QIODevice::ReadOnly);
    std::optional<QCoro::Task<>> endWhenDue;
    if (timeoutClock) {
        // The coroutine runs at once up to its first delay, so the limit counts from the start of
        // the program.
        endWhenDue.emplace(EndWhenDueAsync(*timeoutClock, process, endTimeOut.Token(), isTimedOut));
    }
    co_await WaitUntilEndedAsync(process);
    // Cancelling wakes the time-out from its delay; awaiting it then ensures that it is done with
    // the process and the flag before both are read below.
    endTimeOut.Cancel();
    if (endWhenDue) {
        co_await std::move(*endWhenDue);
    }

    Outcome outcome;
    outcome.IsStarted = process->error() != QProcess::FailedToStart;
    // A query that overran and then exits with 0 during the grace period still counts as
    // unfinished: the flag outweighs the exit status, the code becomes -1 and IsSuccess() is
    // false.
    outcome.IsFinished =
        outcome.IsStarted && !*isTimedOut && process->exitStatus() == QProcess::NormalExit;
    outcome.ExitCode = outcome.IsFinished ? process->exitCode() : -1;
    if (output == Output::Read) {
        outcome.StandardOutput = process->readAllStandardOutput();
    }
    co_return outcome;
}

// By the two constants, the process tree is asked to end after 5000 ms and killed 500 ms later if
// the program still runs. Cancellation during either delay ends the coroutine quietly.
QCoro::Task<> StartupRegistrar::EndWhenDueAsync(Clock clock, std::shared_ptr<QProcess> process,
                                                CancellationToken token,
                                                std::shared_ptr<bool> isDue) {
    try {
        co_await clock.Delay(QueryTimeout, token);
    } catch (const OperationCanceledError&) {
        co_return;
    }
    // The program may have ended just as the delay ran out; such a run keeps its result.
    if (process->state() == QProcess::NotRunning) {
        co_return;
    }
    *isDue = true;
    // Taken while the program runs, since QProcess reports 0 as the id once it has ended.
    const qint64 processId = process->processId();
    ProcessTree::RequestEnd(processId);
    try {
        co_await clock.Delay(TerminationGrace, token);
    } catch (const OperationCanceledError&) {
        // The run has ended.
        co_return;
    }
    // QProcess collects the program on this thread when it sees its end; while it still runs,
    // the group's id is the program's.
    if (process->state() != QProcess::NotRunning) {
        ProcessTree::Kill(processId);
    }
}

QCoro::Task<> StartupRegistrar::WaitUntilEndedAsync(std::shared_ptr<QProcess> process) {
    // stateChanged is a private signal, which QCoro cannot await soundly (it binds the private
    // tag to a null reference); a plain connection relays the end to a future instead.
    auto ended = std::make_shared<QPromise<void>>();
    QFuture<void> future = ended->future();
    ended->start();
    QObject::connect(process.get(), &QProcess::stateChanged, process.get(),
                     [ended](QProcess::ProcessState state) {
                         if (state == QProcess::NotRunning) {
                             ended->finish();
                         }
                     });
    // A program that has already ended or failed to start changes its state no more, so waiting
    // for the signal would never return.
    if (process->state() != QProcess::NotRunning) {
        co_await future;
    }
}
