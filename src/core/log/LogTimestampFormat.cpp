/*
 * Builds timestamps with a fixed field order and takes only the separators from the culture. The
 * constructor finds both separators once and keeps them as UTF-8, so that formatting a row merely
 * appends bytes. Both public ways of formatting first obtain local fields and then share
 * AppendFields.
 */
#include "core/log/LogTimestampFormat.h"

namespace {

// Gives the last two digits of a value that is not negative: 7 becomes 07.
void AppendTwoDigits(QByteArray& out, int value) {
    out.append(char('0' + value / 10 % 10));
    out.append(char('0' + value % 10));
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
            // A run counts only between two fields and when it is more than blanks. In
            // "dd.MM.yyyy" the first M closes the run "." and returns it; in "d MMM yyyy" the runs
            // are blank, so the fallback is used.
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

LogTimestampFormat::LogTimestampFormat(const QLocale& culture)
    : _dateSeparator(DateSeparator(culture).toUtf8())
    , _timeSeparator(TimeSeparator(culture).toUtf8()) {}

QString LogTimestampFormat::Format(const QDateTime& timestamp) const {
    QByteArray out;
    // Timestamps in UTC or another zone are converted; those already in local time pass through.
    AppendFields(out, timestamp.timeSpec() == Qt::LocalTime ? timestamp : timestamp.toLocalTime());
    return QString::fromUtf8(out);
}

void LogTimestampFormat::AppendUtf8(QByteArray& out, const QDateTime& timestamp,
                                    LocalWallClock& wallClock) const {
    AppendFields(out, wallClock.FieldsOf(timestamp));
}

void LogTimestampFormat::AppendFields(QByteArray& out, const QDateTime& fields) const {
    const QDate date = fields.date();
    const QTime time = fields.time();
    const int year = date.year();
    // The year is written as two pairs: 2025 gives 20 and 25.
    AppendTwoDigits(out, year / 100);
    AppendTwoDigits(out, year % 100);
    out.append(_dateSeparator);
    AppendTwoDigits(out, date.month());
    out.append(_dateSeparator);
    AppendTwoDigits(out, date.day());
    out.append(' ');
    // The hour runs from 0 to 23, so no AM/PM mark is needed, whatever the culture's own format
    // has.
    AppendTwoDigits(out, time.hour());
    out.append(_timeSeparator);
    AppendTwoDigits(out, time.minute());
    out.append(_timeSeparator);
    AppendTwoDigits(out, time.second());
}

QString LogTimestampFormat::DateSeparator(const QLocale& culture) {
    return FirstSeparator(culture.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString LogTimestampFormat::TimeSeparator(const QLocale& culture) {
    return FirstSeparator(culture.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}
