/*
 * Counts what a mirroring run would delete when its source is empty. CheckAsync first looks at the
 * job's mode and options, and only for a deleting job hands the count to a detached worker. File
 * system errors come back as error codes, while cancellation is thrown.
 */
#include "core/copy/MirrorGuard.h"

#include "common/WindowsCommandLine.h"
#include "core/async/BlockingWork.h"
#include "core/copy/RobocopyCommand.h"
#include "core/model/JobConfig.h"
#include "core/text/BlankText.h"

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMirrorBackupMode = 0;

std::filesystem::path FileSystemPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

QCoro::Task<qint64> Nothing() {
    co_return 0;
}

} // namespace

bool MirrorGuard::DeletesInDestination(const JobConfig& job) {
    if (job.BackupModeIndex() == kMirrorBackupMode) {
        return true;
    }
    // Whole arguments are compared, so /MIR inside a quoted log path does not count.
    for (const std::string& argument :
         quillmere::SplitWindowsCommandLine(job.ExtraOptions().toStdString())) {
        const QString name = QString::fromStdString(argument);
        if (name.compare("/MIR"_L1, Qt::CaseInsensitive) == 0 ||
            name.compare("/PURGE"_L1, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

qint64 MirrorGuard::CountEntriesAtRisk(const QString& source, const QString& destination,
                                       const CancellationToken& token) {
    const QString sourceFolder = RobocopyCommand::CleanFolderPath(source);
    const QString destinationFolder = RobocopyCommand::CleanFolderPath(destination);
    // Tested after cleaning, because a Windows path of nothing but quotes becomes empty only
    // there.
    if (BlankText::IsBlank(sourceFolder) || BlankText::IsBlank(destinationFolder)) {
        return 0;
    }
    std::error_code error;
    // An unreadable source is no proof of emptiness: robocopy reports it itself.
    std::filesystem::directory_iterator sourceEntries(FileSystemPath(sourceFolder), error);
    // A failed open also leaves the iterator at its end, so without the error test an unreadable
    // folder would pass for an empty one.
    if (error || sourceEntries != std::filesystem::directory_iterator()) {
        return 0;
    }
    std::filesystem::directory_iterator destinationEntries(FileSystemPath(destinationFolder),
                                                           error);
    qint64 count = 0;
    // A missing destination sets the error and skips the loop; an error while listing ends it with
    // the entries counted so far.
    for (; !error && destinationEntries != std::filesystem::directory_iterator();
         destinationEntries.increment(error)) {
        token.ThrowIfCancellationRequested();
        ++count;
    }
    return count;
}

QCoro::Task<qint64> MirrorGuard::CheckAsync(const JobConfig& job, CancellationToken token) {
    if (!DeletesInDestination(job)) {
        return Nothing();
    }
    // The paths are copied out here, so the worker never touches `job`, which the caller may have
    // destroyed by then. The lambda also takes its copy of the token before the token is moved
    // below.
    auto count = [source = job.SourcePath(), destination = job.DestinationPath(), token] {
        return CountEntriesAtRisk(source, destination, token);
    };
    return BlockingWork::RunDetachedAsync(nullptr, std::move(token), std::move(count));
}
