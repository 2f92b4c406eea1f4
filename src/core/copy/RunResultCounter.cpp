#include "core/copy/RunResultCounter.h"

#include "common/WindowsCommandLine.h"

#include <algorithm>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// Replaces `target`'s text, keeping its memory for the next line.
void Assign(QString& target, QAnyStringView text) {
    target.resize(0);
    text.visit([&target](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            target.append(view.toString());
        } else {
            target.append(view);
        }
    });
}

// Whether the line counts, as RobocopyLineHandler counts it: not blank, and not a separator.
template <typename Text>
bool IsCounted(Text line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c(line.at(i));
        if (!c.isSpace()) {
            return c != u'-';
        }
    }
    return false;
}

} // namespace

RunResultCounter::Coverage RunResultCounter::CoverageOf(const QString& options) {
    Coverage coverage;
    bool copiesData = true;
    QString dataSwitch;
    const auto uncount = [&coverage](const QString& name) {
        if (!coverage.UncountedBy.contains(name)) {
            coverage.UncountedBy.append(name);
        }
    };
    for (const std::string& argument : quillmere::SplitWindowsCommandLine(options.toStdString())) {
        const QString name = QString::fromStdString(argument).toUpper();
        if (name == "/NFL"_L1) {
            // No file lines: neither copied nor extra files are listed.
            coverage.Copied = coverage.Bytes = coverage.ExtraFiles = false;
        } else if (name == "/NC"_L1) {
            // Without classes a copied file cannot be told from an extra one.
            coverage.Copied = coverage.Bytes = coverage.ExtraFiles = coverage.ExtraFolders = false;
        } else if (name == "/L"_L1) {
            // Listed only: the file lines name what would have been copied.
            coverage.Copied = coverage.Bytes = false;
        } else if (name == "/NDL"_L1) {
            coverage.ExtraFolders = false;
        } else if (name == "/NS"_L1 || name == "/CREATE"_L1) {
            // No size column, or files created empty.
            coverage.Bytes = false;
        } else if (name == "/XX"_L1) {
            // Extra entries are not looked for.
            coverage.ExtraFiles = coverage.ExtraFolders = false;
        } else if (name == "/UNICODE"_L1) {
            // Output in another encoding than the one the runner reads.
            coverage = Coverage{false, false, false, false, false, coverage.UncountedBy};
        } else if (name.startsWith("/COPY:"_L1) || name == "/NOCOPY"_L1 || name == "/COPYALL"_L1 ||
                   name == "/SEC"_L1) {
            // The last of these says whether file data is copied at all.
            copiesData =
                name.startsWith("/COPY:"_L1) ? name.sliced(6).contains(u'D') : name != "/NOCOPY"_L1;
            dataSwitch = name;
            continue;
        } else {
            continue;
        }
        uncount(name);
    }
    if (!copiesData) {
        coverage.Copied = coverage.Bytes = false;
        uncount(dataSwitch);
    }
    return coverage;
}

RunResultCounter::RunResultCounter(const QString& options, Clock clock)
    : _coverage(CoverageOf(options))
    , _clock(std::move(clock))
    , _start(_clock.TickCount()) {}

void RunResultCounter::HandleLine(QAnyStringView line) {
    line.visit([this](auto text) { HandleText(text); });
}

template <typename Text>
void RunResultCounter::HandleText(Text line) {
    if constexpr (std::is_same_v<Text, QUtf8StringView>) {
        const QString decoded = line.toString();
        HandleText(QStringView(decoded));
    } else {
        if (IsCounted(line)) {
            _countedLines.store(_countedLines.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
        }
        Handle(RobocopyOutputLine::Parse(line));
    }
}

void RunResultCounter::Handle(const RobocopyOutputLine& line) {
    using Kind = RobocopyOutputLine::Kind;
    switch (line.Type) {
    case Kind::File: {
        Assign(_lineName, line.Subject);
        EndAttempt(&_lineName);
        // A retried attempt whose file is listed again (the real robocopy lists it before each
        // attempt) is over: the new line is the next attempt.
        std::erase_if(_awaitingRetry, [this](const Attempt& attempt) {
            return attempt.FailedFile && attempt.FailedFile->Name == _lineName;
        });
        CommitPending();
        switch (line.EntryClass) {
        case Class::New:
        case Class::Newer:
        case Class::Older:
        case Class::Changed:
        case Class::OtherCopied:
            _hasPending = true;
            _pending.EntryClass = line.EntryClass;
            _pending.Size = line.Size;
            // The buffers change places, so that neither is allocated again for the next line.
            _pending.Name.swap(_lineName);
            break;
        case Class::Extra:
            ++_extraFiles;
            break;
        case Class::None:
        case Class::Skipped:
        case Class::Anomaly:
            break;
        }
        break;
    }
    case Kind::Folder:
        EndAttempt(nullptr);
        CommitPending();
        if (line.EntryClass == Class::Extra) {
            ++_extraFolders;
        }
        break;
    case Kind::Error:
        EndAttempt(nullptr);
        BeginAttempt(line.Subject.toString());
        break;
    case Kind::ErrorText:
        // A system message belongs to its error line. Without one it is a failure of its own
        // ("ERROR : Invalid Parameter"), and the usage text after it, which speaks of "failed
        // copies", belongs to it in turn.
        if (!_attempt) {
            BeginAttempt(line.Subject.toString());
        }
        break;
    case Kind::Waiting:
        if (_attempt) {
            _attempt->IsRetried = true;
        }
        break;
    case Kind::RetryLimit:
        if (_attempt) {
            _attempt->IsRetried = false;
        }
        break;
    case Kind::Other:
        break;
    }
}

void RunResultCounter::BeginAttempt(const QString& subject) {
    Attempt attempt;
    attempt.Subject = subject;
    const auto earlier =
        std::find_if(_awaitingRetry.begin(), _awaitingRetry.end(),
                     [&subject](const Attempt& a) { return a.Subject == subject; });
    if (earlier != _awaitingRetry.end()) {
        attempt = std::move(*earlier);
        attempt.IsRetried = false;
        _awaitingRetry.erase(earlier);
    }
    if (_hasPending && RobocopyOutputLine::IsAbout(subject, _pending.Name)) {
        if (RobocopyOutputLine::IsSourceDeletion(subject)) {
            // Moved: the copy is made, only its source stays behind.
            CommitPending();
        } else {
            attempt.FailedFile = _pending;
            _hasPending = false;
        }
    }
    _attempt = std::move(attempt);
}

void RunResultCounter::EndAttempt(const QString* fileName) {
    if (!_attempt) {
        return;
    }
    Attempt attempt = std::move(*_attempt);
    _attempt.reset();
    if (!attempt.IsRetried) {
        CountFailure(attempt.Subject);
        return;
    }
    const bool isListedAgain =
        fileName != nullptr && attempt.FailedFile && attempt.FailedFile->Name == *fileName;
    if (!isListedAgain) {
        _awaitingRetry.push_back(std::move(attempt));
    }
}

void RunResultCounter::CountFailure(const QString& subject) {
    if (std::find(_recentFailures.begin(), _recentFailures.end(), subject) !=
        _recentFailures.end()) {
        return;
    }
    _recentFailures[_nextRecentFailure] = subject;
    _nextRecentFailure = (_nextRecentFailure + 1) % RecentFailureCount;
    ++_failedEntries;
}

void RunResultCounter::CommitPending() {
    if (_hasPending) {
        _hasPending = false;
        Commit(_pending);
    }
}

void RunResultCounter::Commit(const File& file) {
    switch (file.EntryClass) {
    case Class::New:
        ++_copied.New;
        break;
    case Class::Newer:
        ++_copied.Newer;
        break;
    case Class::Older:
        ++_copied.Older;
        break;
    case Class::Changed:
        ++_copied.Changed;
        break;
    default:
        ++_copied.Other;
        break;
    }
    if (file.Size) {
        _copiedBytes += *file.Size;
    } else {
        _areSizesRead = false;
    }
    _copiedFiles.store(_copied.Total(), std::memory_order_relaxed);
}

RunResult RunResultCounter::Finish() {
    EndAttempt(nullptr);
    CommitPending();
    // Nothing followed these attempts' retries, so the last of them succeeded.
    for (const Attempt& attempt : _awaitingRetry) {
        if (attempt.FailedFile) {
            Commit(*attempt.FailedFile);
        }
    }
    _awaitingRetry.clear();

    RunResult result;
    if (_coverage.Copied) {
        result.Copied = _copied;
    }
    if (_coverage.Bytes && _areSizesRead) {
        result.CopiedBytes = _copiedBytes;
    }
    if (_coverage.ExtraFiles) {
        result.ExtraFiles = _extraFiles;
    }
    if (_coverage.ExtraFolders) {
        result.ExtraFolders = _extraFolders;
    }
    if (_coverage.Failures) {
        result.FailedEntries = _failedEntries;
    }
    result.CountedLines = CountedLines();
    result.Duration = _clock.TickCount() - _start;
    result.UncountedBy = _coverage.UncountedBy;
    return result;
}
