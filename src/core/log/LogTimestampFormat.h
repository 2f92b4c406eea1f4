#pragma once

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
    // Appends the same text as UTF-8, without building a string; for long exports.
    void AppendUtf8(QByteArray& out, const QDateTime& timestamp) const;

private:
    static QString DateSeparator(const QLocale& culture);
    static QString TimeSeparator(const QLocale& culture);

    QByteArray _dateSeparator;
    QByteArray _timeSeparator;
};
