#include "core/copy/RobocopyRunner.h"

#include "common/WindowsCommandLine.h"
#include "core/async/BlockingWork.h"
#include "core/async/Dispatcher.h"
#include "core/copy/ErrorMarkerMatcher.h"
#include "core/copy/RobocopyLineHandler.h"
#include "core/copy/RobocopyProcess.h"
#include "core/model/JobConfig.h"
#include "platform/ConsoleEncoding.h"

#include <QStringDecoder>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool IsBlank(const QString& text) {
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

QString QuotedFolder(const QString& path, FolderPathStyle style) {
    return RobocopyRunner::EscapePathForRobocopy(RobocopyRunner::CleanFolderPath(path, style));
}

QString CleanWindowsFolderPath(const QString& path) {
    QStringView cleaned = QStringView(path).trimmed();
    if (!cleaned.isEmpty() && (cleaned.front() == u'"' || cleaned.back() == u'"')) {
        while (!cleaned.isEmpty() && cleaned.front() == u'"') {
            cleaned = cleaned.sliced(1);
        }
        while (!cleaned.isEmpty() && cleaned.back() == u'"') {
            cleaned.chop(1);
        }
    }
    while (!cleaned.isEmpty() && (cleaned.back() == u'\\' || cleaned.back() == u'/')) {
        cleaned.chop(1);
    }
    QString result = cleaned.toString();
    if (result.size() == 2 && result.back() == u':') {
        result.append(u'\\');
    }
    return result;
}

QString CleanPosixFolderPath(const QString& path) {
    QStringView cleaned(path);
    while (cleaned.size() > 1 && cleaned.back() == u'/') {
        cleaned.chop(1);
    }
    return cleaned.toString();
}

} // namespace

QString RobocopyRunner::FixedSwitches() {
    return u" /NP /NJH /NJS /TEE"_s;
}

QString RobocopyRunner::BuildCommand(const JobConfig& job, FolderPathStyle style) {
    return u'"' % QuotedFolder(job.SourcePath(), style) % u"\" \"" %
           QuotedFolder(job.DestinationPath(), style) % u"\" " % job.ExtraOptions() %
           FixedSwitches();
}

QString RobocopyRunner::CleanFolderPath(const QString& path, FolderPathStyle style) {
    if (IsBlank(path)) {
        return path;
    }
    return style == FolderPathStyle::Windows ? CleanWindowsFolderPath(path)
                                             : CleanPosixFolderPath(path);
}

QString RobocopyRunner::EscapePathForRobocopy(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    return QString::fromStdString(quillmere::EscapeWindowsArgument(path.toStdString()));
}

const QStringList& RobocopyRunner::ErrorKeywords() {
    static const QStringList keywords{
        u"ERROR "_s,
        u"ERROR :"_s,
        u"FAILED "_s,
        u"エラー "_s,
        u"エラー :"_s,
        u"失敗 "_s,
        u"アクセスが拒否されました"_s,
        u"Access is denied"_s,
        u"Access denied"_s,
        u"指定されたファイルが見つかりません"_s,
        u"The system cannot find the file"_s,
        u"指定されたパスが見つかりません"_s,
        u"The system cannot find the path"_s,
        u"ネットワーク パスが見つかりません"_s,
        u"The network path was not found"_s,
    };
    return keywords;
}

namespace {

const ErrorMarkerMatcher& Markers() {
    static const ErrorMarkerMatcher matcher(RobocopyRunner::ErrorKeywords());
    return matcher;
}

} // namespace

bool RobocopyRunner::IsRobocopyErrorLine(QStringView line) {
    return Markers().Matches(line);
}

bool RobocopyRunner::IsRobocopyErrorLine(QLatin1StringView line) {
    return Markers().Matches(line);
}

QByteArray RobocopyRunner::GetSystemConsoleEncoding() {
    const QByteArray name = ConsoleEncoding::SystemName();
    if (!name.isEmpty() && QStringDecoder(name.constData()).isValid()) {
        return name;
    }
    return QByteArrayLiteral("UTF-8");
}

// The runs whose reading thread has not been joined yet. UI thread.
struct RobocopyRunner::Runs {
    std::vector<std::shared_ptr<RobocopyProcess>> processes;

    void JoinEnded() {
        std::erase_if(processes, [](const std::shared_ptr<RobocopyProcess>& process) {
            if (process->IsReading()) {
                return false;
            }
            process->Join();
            return true;
        });
    }
};

RobocopyRunner::RobocopyRunner(Clock clock, QByteArray outputEncoding)
    : _clock(std::move(clock))
    , _outputEncoding(std::move(outputEncoding))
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

QCoro::Task<int> RobocopyRunner::RunJobAsync(const JobConfig& job, ProgressCallback onProgress,
                                             ErrorCallback onErrorFound,
                                             CancellationToken cancellationToken,
                                             FailureCallback onFailed, LineCallback onLine) {
    const QByteArray encoding =
        _outputEncoding.isEmpty() ? GetSystemConsoleEncoding() : _outputEncoding;
    auto handler = std::make_shared<RobocopyLineHandler>(
        job.Name(), _clock, _uiUpdateLock, std::move(onProgress), std::move(onErrorFound));
    const auto handleLine = [handler, onLine = std::move(onLine)](QAnyStringView line) {
        if (onLine) {
            onLine(line);
        }
        handler->HandleLine(line);
    };
    const auto joinWhenEnded = [runs = std::weak_ptr<Runs>(_runs)] {
        Dispatcher::Ui().Post([runs] {
            if (const std::shared_ptr<Runs> alive = runs.lock()) {
                alive->JoinEnded();
            }
        });
    };
    auto process =
        std::make_shared<RobocopyProcess>(BuildCommand(job), encoding, handleLine, joinWhenEnded);
    CancellationRegistration registration = RegisterKill(cancellationToken, process);
    process->Start();
    if (process->IsReading()) {
        _runs->processes.push_back(process);
    }
    return AwaitExitAsync(std::move(process), std::move(registration), std::move(onFailed));
}

QCoro::Task<> RobocopyRunner::WaitForRunsEndedAsync() {
    _runs->JoinEnded();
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
    co_await BlockingWork::RunAsync(std::move(joinAll));
}

CancellationRegistration RobocopyRunner::RegisterKill(const CancellationToken& token,
                                                      std::shared_ptr<RobocopyProcess> process) {
    return token.Register([process = std::move(process)] {
        try {
            process->Terminate();
        } catch (...) {
            // Ending a tree that is already gone is no failure of the cancelling caller.
        }
    });
}

QCoro::Task<int> RobocopyRunner::AwaitExitAsync(std::shared_ptr<RobocopyProcess> process,
                                                CancellationRegistration registration,
                                                FailureCallback onFailed) {
    const RobocopyProcess::Outcome outcome = co_await process->Finished();
    registration.Dispose();
    if (!outcome.WasTerminated && !outcome.Failure.isEmpty() && onFailed) {
        onFailed(RunFailure{.HasStarted = outcome.HasStarted, .Reason = outcome.Failure});
    }
    co_return outcome.ExitCode;
}
