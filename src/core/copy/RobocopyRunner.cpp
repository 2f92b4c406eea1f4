#include "core/copy/RobocopyRunner.h"

#include "core/copy/RobocopyLineHandler.h"
#include "core/copy/RobocopyProcess.h"
#include "core/model/JobConfig.h"
#include "platform/ConsoleEncoding.h"

#include <QCoroFuture>
#include <QStringDecoder>
#include <array>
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

QString QuotedFolder(const QString& path) {
    return RobocopyRunner::EscapePathForRobocopy(RobocopyRunner::CleanFolderPath(path));
}

} // namespace

QString RobocopyRunner::FixedSwitches() {
    return u" /NP /NJH /NJS /TEE"_s;
}

QString RobocopyRunner::BuildCommand(const JobConfig& job) {
    return u'"' % QuotedFolder(job.SourcePath()) % u"\" \"" % QuotedFolder(job.DestinationPath()) %
           u"\" " % job.ExtraOptions() % FixedSwitches();
}

QString RobocopyRunner::CleanFolderPath(const QString& path) {
    if (IsBlank(path)) {
        return path;
    }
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

QString RobocopyRunner::EscapePathForRobocopy(const QString& path) {
    if (path.endsWith(u'\\')) {
        return path + u'\\';
    }
    return path;
}

namespace {

// Simple per-character case folding; the ASCII letters, which robocopy's lines are mostly made
// of, without a table lookup.
char16_t Fold(char16_t c) {
    if (c < 0x80) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    }
    return QChar::toCaseFolded(c);
}

char16_t Upper(char16_t c) {
    return static_cast<char16_t>(QChar::toUpper(c));
}

// The markers folded and grouped by their folded first character. A line is scanned once; in
// its ASCII stretches (nearly all of robocopy's output) a table of the markers' first two
// characters, in either case, picks the few places worth a comparison without folding or
// branching on every character.
class MarkerMatcher {
public:
    explicit MarkerMatcher(const QStringList& markers) {
        for (const QString& marker : markers) {
            std::u16string folded;
            for (const QChar c : marker) {
                folded.push_back(Fold(c.unicode()));
            }
            const char16_t first = folded.front();
            if (first < 0x80) {
                const char16_t second = folded[1];
                for (const char16_t a : {first, Upper(first)}) {
                    for (const char16_t b : {second, Upper(second)}) {
                        _startsMarker[a][b] = true;
                    }
                }
                _asciiFirst[first].push_back(std::move(folded));
            } else {
                _otherFirst.push_back(std::move(folded));
            }
        }
    }

    bool Matches(QStringView line) const {
        const char16_t* text = line.utf16();
        const qsizetype length = line.size();
        for (qsizetype i = 0; i + 1 < length; ++i) {
            const char16_t a = text[i];
            const char16_t b = text[i + 1];
            if ((a | b) < 0x80 && !_startsMarker[a][b]) {
                continue;
            }
            if (MatchesAt(text + i, length - i)) {
                return true;
            }
        }
        return false;
    }

private:
    bool MatchesAt(const char16_t* text, qsizetype length) const {
        const char16_t c = Fold(text[0]);
        for (const std::u16string& marker : c < 0x80 ? _asciiFirst[c] : _otherFirst) {
            if (marker.front() == c && Equals(text, length, marker)) {
                return true;
            }
        }
        return false;
    }

    static bool Equals(const char16_t* text, qsizetype length, const std::u16string& marker) {
        if (length < static_cast<qsizetype>(marker.size())) {
            return false;
        }
        for (std::size_t k = 1; k < marker.size(); ++k) {
            if (Fold(text[k]) != marker[k]) {
                return false;
            }
        }
        return true;
    }

    std::array<std::array<bool, 0x80>, 0x80> _startsMarker{};
    std::array<std::vector<std::u16string>, 0x80> _asciiFirst;
    std::vector<std::u16string> _otherFirst;
};

} // namespace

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

bool RobocopyRunner::IsRobocopyErrorLine(QStringView line) {
    static const MarkerMatcher matcher(ErrorKeywords());
    return matcher.Matches(line);
}

QByteArray RobocopyRunner::GetSystemConsoleEncoding() {
    const QByteArray name = ConsoleEncoding::SystemName();
    if (!name.isEmpty() && QStringDecoder(name.constData()).isValid()) {
        return name;
    }
    return QByteArrayLiteral("UTF-8");
}

RobocopyRunner::RobocopyRunner(Clock& clock, QByteArray outputEncoding)
    : _clock(&clock)
    , _outputEncoding(std::move(outputEncoding))
    , _uiUpdateLock(std::make_shared<std::mutex>()) {}

QCoro::Task<int> RobocopyRunner::RunJobAsync(const JobConfig& job, ProgressCallback onProgress,
                                             ErrorCallback onErrorFound,
                                             CancellationToken cancellationToken,
                                             FailureCallback onFailed) {
    const QByteArray encoding =
        _outputEncoding.isEmpty() ? GetSystemConsoleEncoding() : _outputEncoding;
    auto handler = std::make_shared<RobocopyLineHandler>(
        job.Name(), *_clock, _uiUpdateLock, std::move(onProgress), std::move(onErrorFound));
    auto process = std::make_shared<RobocopyProcess>(
        BuildCommand(job), encoding, [handler](QStringView line) { handler->HandleLine(line); });
    CancellationRegistration registration = RegisterKill(cancellationToken, process);
    process->Start();
    return AwaitExitAsync(std::move(process), std::move(registration), std::move(onFailed));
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
        onFailed(outcome.Failure);
    }
    co_return outcome.ExitCode;
}
