#pragma once

#include "core/model/ErrorLogItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <optional>

// logs.json: one array of log entries, oldest first, each an object with "Timestamp",
// "JobName", "FilePath", "Message" and "LogType" in that order. Built for large logs: one pass
// over the bytes, no intermediate document.
class LogsJsonCodec {
public:
    // The entries in file order; null when the file holds the JSON literal null. An entry
    // without "Timestamp" is stamped `loadTime`; null elements are skipped. Throws JsonReadError
    // when the text is unreadable.
    static std::optional<QList<ErrorLogItem>> Read(QByteArrayView utf8, const QDateTime& loadTime);
    // How much of a file Read takes at a time.
    static constexpr qsizetype ReadPieceSize = qsizetype(1) << 20;
    // The same from a file, read in pieces so that a long log is never in memory whole as text.
    // Reading stops at a read error; the caller checks the file's error state.
    static std::optional<QList<ErrorLogItem>> Read(QIODevice& file, const QDateTime& loadTime);
    static QByteArray Write(const QList<ErrorLogItem>& entries);
};
