#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

struct ErrorLogItem;

// The CSV form of the log: UTF-8 with a byte-order mark, CR LF line ends, a fixed header, every
// text field quoted, the timestamp unquoted and written as the log grid shows it.
class LogCsvExporter {
public:
    // Writes `entries` in the given order. Blocking: call it off the UI thread. The target is
    // replaced only once every line has been written, so a failed export leaves it as it was.
    static Result<> Write(const QString& path, const QList<ErrorLogItem>& entries,
                          const QLocale& culture);

    // Doubles every quote and encloses the text in quotes; a null text gives an empty field.
    static QString Escape(const QString& text);
    // The file name a save dialog suggests: "ErrorLogs_" + yyyyMMdd_HHmmss + ".csv".
    static QString SuggestedFileName(const QDateTime& now);
};
