#include "core/log/LogCsvExporter.h"

#include "core/model/ErrorLogItem.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype FlushThreshold = 1 << 20;

void AppendEscaped(QByteArray& out, const QString& text) {
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        if (c == '"') {
            out.append('"');
        }
        out.append(c);
    }
    out.append('"');
}

void AppendTwoDigits(QByteArray& out, int value) {
    out.append(char('0' + value / 10 % 10));
    out.append(char('0' + value % 10));
}

void AppendTimestamp(QByteArray& out, const QDateTime& timestamp, const QByteArray& dateSeparator,
                     const QByteArray& timeSeparator) {
    const QDateTime local =
        timestamp.timeSpec() == Qt::LocalTime ? timestamp : timestamp.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    const int year = date.year();
    AppendTwoDigits(out, year / 100);
    AppendTwoDigits(out, year % 100);
    out.append(dateSeparator);
    AppendTwoDigits(out, date.month());
    out.append(dateSeparator);
    AppendTwoDigits(out, date.day());
    out.append(' ');
    AppendTwoDigits(out, time.hour());
    out.append(timeSeparator);
    AppendTwoDigits(out, time.minute());
    out.append(timeSeparator);
    AppendTwoDigits(out, time.second());
}

// The first separator between two fields of a QLocale date or time format, skipping quoted
// literal text; `fallback` when the format shows none.
QString FirstSeparator(const QString& format, const QString& fallback) {
    bool seenField = false;
    bool inQuote = false;
    QString run;
    for (const QChar c : format) {
        if (c == u'\'') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote) {
            continue;
        }
        if (c.isLetter()) {
            const QString trimmed = run.trimmed();
            if (seenField && !trimmed.isEmpty()) {
                return trimmed;
            }
            seenField = true;
            run.clear();
            continue;
        }
        if (seenField) {
            run.append(c);
        }
    }
    return fallback;
}

} // namespace

LogCsvExporter::Outcome LogCsvExporter::Write(const QString& path,
                                              const QList<ErrorLogItem>& entries,
                                              const QLocale& culture) {
    const QByteArray dateSeparator = DateSeparator(culture).toUtf8();
    const QByteArray timeSeparator = TimeSeparator(culture).toUtf8();

    QSaveFile file(path);
    // A file in a folder where no temporary file can be created is still written, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }

    QByteArray buffer;
    buffer.reserve(FlushThreshold + 4096);
    bool written = true;
    const auto flush = [&] {
        written = written && file.write(buffer) == buffer.size();
        buffer.clear();
    };

    buffer.append("\xEF\xBB\xBF"
                  "Timestamp,LogType,JobName,Message,FilePath\r\n");
    for (const ErrorLogItem& entry : entries) {
        AppendTimestamp(buffer, entry.Timestamp, dateSeparator, timeSeparator);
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
    flush();
    if (!written) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

QString LogCsvExporter::Escape(const QString& text) {
    QByteArray out;
    AppendEscaped(out, text);
    return QString::fromUtf8(out);
}

QString LogCsvExporter::FormatTimestamp(const QDateTime& timestamp, const QLocale& culture) {
    QByteArray out;
    AppendTimestamp(out, timestamp, DateSeparator(culture).toUtf8(),
                    TimeSeparator(culture).toUtf8());
    return QString::fromUtf8(out);
}

QString LogCsvExporter::SuggestedFileName(const QDateTime& now) {
    return u"ErrorLogs_"_s + now.toString(u"yyyyMMdd_HHmmss"_s) + u".csv"_s;
}

QString LogCsvExporter::DateSeparator(const QLocale& culture) {
    return FirstSeparator(culture.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString LogCsvExporter::TimeSeparator(const QLocale& culture) {
    return FirstSeparator(culture.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}
