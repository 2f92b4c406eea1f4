#include "core/store/DataService.h"

#include "core/async/BlockingWork.h"
#include "core/store/DataWriteError.h"
#include "platform/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

QCoro::Task<> DataService::SafeWriteAsync(QString path, std::function<QByteArray()> serialise,
                                          Clock& clock) {
    const QString temporaryPath = path + u".tmp"_s;
    std::exception_ptr failure;
    try {
        const auto write = [&] { WriteTemporary(path, temporaryPath, serialise); };
        co_await BlockingWork::RunAsync(write);
        const auto move = [&] { return MoveOver(temporaryPath, path); };
        for (int attempt = 1;; ++attempt) {
            const QString error = co_await BlockingWork::RunAsync(move);
            if (error.isNull()) {
                break;
            }
            if (attempt == MoveAttempts) {
                throw DataWriteError(u"Cannot replace %1: %2"_s.arg(path, error));
            }
            co_await clock.Delay(MoveRetryDelay);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const auto removeLeftover = [&] {
        if (QFileInfo::exists(temporaryPath)) {
            QFile::remove(temporaryPath);
        }
    };
    co_await BlockingWork::RunAsync(removeLeftover);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DataService::WriteTemporary(const QString& path, const QString& temporaryPath,
                                 const std::function<QByteArray()>& serialise) {
    const QString folder = QFileInfo(path).path();
    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        throw DataWriteError(u"Cannot create the folder %1"_s.arg(folder));
    }
    // Serialised before the file is touched, so a failing serialiser leaves the disk as it was.
    const QByteArray content = serialise();
    QFile file(temporaryPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw DataWriteError(u"Cannot create %1: %2"_s.arg(temporaryPath, file.errorString()));
    }
    if (file.write(content) != content.size() || !FileSync::ToDisk(file)) {
        const QString reason = file.errorString();
        file.close();
        throw DataWriteError(u"Cannot write %1: %2"_s.arg(temporaryPath, reason));
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw DataWriteError(u"Cannot close %1: %2"_s.arg(temporaryPath, file.errorString()));
    }
}

QString DataService::MoveOver(const QString& from, const QString& to) {
    // Replaces an existing target in one step (rename on POSIX, a replacing move on Windows).
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error) {
        return QString::fromStdString(error.message());
    }
    return {};
}
