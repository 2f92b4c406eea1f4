#pragma once

#include "core/base/LocalWallClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

// How the log shows a timestamp, in the grid and in the CSV file alike: "yyyy/MM/dd HH:mm:ss" in
// local time, with the culture's date and time separators.
class LogTimestampFormat {
public:
    explicit LogTimestampFormat(const QLocale& culture);

    QString Format(const QDateTime& timestamp) const;
    // Appends the same text as UTF-8, without building a string; for long exports, which read
    // the local time of all their timestamps through one `wallClock`.
    void AppendUtf8(QByteArray& out, const QDateTime& timestamp, LocalWallClock& wallClock) const;

private:
    // `fields`: the local date and time as the fields of a date-time.
    void AppendFields(QByteArray& out, const QDateTime& fields) const;
    static QString DateSeparator(const QLocale& culture);
    static QString TimeSeparator(const QLocale& culture);

    QByteArray _dateSeparator;
    QByteArray _timeSeparator;
};
