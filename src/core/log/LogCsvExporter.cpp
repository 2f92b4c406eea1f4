/*
 * Turns log entries into CSV bytes and writes them in large chunks through a QSaveFile. Rows
 * gather in one buffer that is flushed when it passes a threshold and once more at the end; the
 * first failed write stops the loop, and only a fully written file is committed.
 */
#include "core/log/LogCsvExporter.h"

#include "core/log/LogTimestampFormat.h"
#include "core/model/ErrorLogItem.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

// In bytes, 1048576. It is checked after a whole row, so the buffer can exceed it by up to one
// row.
constexpr qsizetype FlushThreshold = 1 << 20;

void AppendEscaped(QByteArray& out, const QString& text) {
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    // Working byte by byte is correct in UTF-8, where a quote's byte never occurs inside a longer
    // character. The text a"b becomes "a""b".
    for (const char c : utf8) {
        if (c == '"') {
            out.append('"');
        }
        out.append(c);
    }
    out.append('"');
}

} // namespace

Result<> LogCsvExporter::Write(const QString& path, const QList<ErrorLogItem>& entries,
                               const QLocale& culture) {
    const LogTimestampFormat timestampFormat(culture);
    LocalWallClock wallClock;

    QSaveFile file(path);
    // A file in a folder where no temporary file can be created is still written, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        return Failure{file.errorString()};
    }

    QByteArray buffer;
    buffer.reserve(FlushThreshold + 4096);
    bool written = true;
    const auto flush = [&] {
        // Once a write has failed or fallen short, the flag stays false and later calls write
        // nothing.
        written = written && file.write(buffer) == buffer.size();
        buffer.clear();
    };

    buffer.append("\xEF\xBB\xBF"
                  "Timestamp,LogType,JobName,Message,FilePath\r\n");
    for (const ErrorLogItem& entry : entries) {
        timestampFormat.AppendUtf8(buffer, entry.Timestamp, wallClock);
        buffer.append(',');
        AppendEscaped(buffer, entry.LogType);
        buffer.append(',');
        AppendEscaped(buffer, entry.JobName);
        buffer.append(',');
        AppendEscaped(buffer, entry.Message);
        buffer.append(',');
        AppendEscaped(buffer, entry.FilePath);
        buffer.append("\r\n");
        if (buffer.size() >= FlushThreshold) {
            flush();
            if (!written) {
                break;
            }
        }
    }
    // Writes the remainder; with no entries that is the byte-order mark and the header alone.
    flush();
    if (!written) {
        // Read before cancelWriting, so that the text still describes the failed write.
        const QString error = file.errorString();
        file.cancelWriting();
        return Failure{error};
    }
    if (!file.commit()) {
        return Failure{file.errorString()};
    }
    return {};
}

QString LogCsvExporter::Escape(const QString& text) {
    QByteArray out;
    AppendEscaped(out, text);
    return QString::fromUtf8(out);
}

QString LogCsvExporter::SuggestedFileName(const QDateTime& now) {
    return u"ErrorLogs_"_s + now.toString(u"yyyyMMdd_HHmmss"_s) + u".csv"_s;
}
