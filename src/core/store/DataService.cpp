/*
 * Replaces a file by way of a temporary one beside it: write and flush, move over the target with
 * retries, then clear up. Each disk step runs through BlockingWork, while the coroutine itself
 * only sequences them and waits between attempts. Expected errors travel as a Failure, exceptions
 * are held until the temporary file is gone.
 */
#include "core/store/DataService.h"

#include "core/async/BlockingWork.h"
#include "platform/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

QCoro::Task<Result<>>
DataService::SafeWriteAsync(QString path, std::function<QByteArray()> serialise, Clock clock) {
    // The name is fixed for each target, so two saves of one path must not overlap; JobStore holds
    // its fileIoLock for this.
    const QString temporaryPath = path + u".tmp"_s;
    Result<> outcome;
    // A throwing serialiser (or a cancelled delay) still leaves no temporary file behind.
    std::exception_ptr fault;
    try {
        const auto write = [&] { return WriteTemporary(path, temporaryPath, serialise); };
        outcome = co_await BlockingWork::RunAsync(write);
        const auto move = [&] { return MoveOver(temporaryPath, path); };
        // Skipped when the write failed. With three attempts there are two delays, 200 ms in all,
        // before the last error is reported.
        for (int attempt = 1; outcome; ++attempt) {
            const Result<> moved = co_await BlockingWork::RunAsync(move);
            if (moved) {
                break;
            }
            if (attempt == MoveAttempts) {
                outcome = Failure{u"Cannot replace %1: %2"_s.arg(path, moved.Error())};
                break;
            }
            co_await clock.Delay(MoveRetryDelay);
        }
    } catch (...) {
        // Kept for later because a catch block cannot contain co_await, which the removal below
        // needs.
        fault = std::current_exception();
    }
    const auto removeLeftover = [&] {
        if (QFileInfo::exists(temporaryPath)) {
            QFile::remove(temporaryPath);
        }
    };
    co_await BlockingWork::RunAsync(removeLeftover);
    if (fault) {
        std::rethrow_exception(fault);
    }
    co_return outcome;
}

Result<> DataService::WriteTemporary(const QString& path, const QString& temporaryPath,
                                     const std::function<QByteArray()>& serialise) {
    const QString folder = QFileInfo(path).path();
    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        return Failure{u"Cannot create the folder %1"_s.arg(folder)};
    }
    // Serialised before the file is touched, so a failing serialiser leaves the disk as it was.
    const QByteArray content = serialise();
    QFile file(temporaryPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return Failure{u"Cannot create %1: %2"_s.arg(temporaryPath, file.errorString())};
    }
    if (file.write(content) != content.size() || !FileSync::ToDisk(file)) {
        // Read before close(), which resets the error string.
        const QString reason = file.errorString();
        file.close();
        return Failure{u"Cannot write %1: %2"_s.arg(temporaryPath, reason)};
    }
    // Closing can still report an error, and the file must be closed before MoveOver renames it.
    file.close();
    if (file.error() != QFileDevice::NoError) {
        return Failure{u"Cannot close %1: %2"_s.arg(temporaryPath, file.errorString())};
    }
    return {};
}

Result<> DataService::MoveOver(const QString& from, const QString& to) {
    // Replaces an existing target in one step (rename on POSIX, a replacing move on Windows).
    std::error_code error;
    // The overload with an error code reports a failed rename as a value, which lets the caller
    // try again.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error) {
        return Failure{QString::fromStdString(error.message())};
    }
    return {};
}
