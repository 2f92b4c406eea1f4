#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One entry of the log book. A plain value: producers fill in what they know.
struct ErrorLogItem {
    static QString LogTypeInfo() { return QStringLiteral("INFO"); }
    static QString LogTypeSuccess() { return QStringLiteral("SUCCESS"); }
    static QString LogTypeWarning() { return QStringLiteral("WARNING"); }
    static QString LogTypeError() { return QStringLiteral("ERROR"); }

    // Stamped with the current local time.
    ErrorLogItem();
    // Stamped with `timestamp`, for producers that take their time from an injected clock.
    explicit ErrorLogItem(QDateTime timestamp);

    // A moment, shown in local time: entries made here carry it in local time, entries read
    // from a file in UTC.
    QDateTime Timestamp;
    QString JobName;
    QString FilePath;
    QString Message;
    QString LogType;

    bool operator==(const ErrorLogItem&) const = default;
};

Q_DECLARE_METATYPE(ErrorLogItem)
