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

    QDateTime Timestamp;
    QString JobName;
    QString FilePath;
    QString Message;
    QString LogType;

    bool operator==(const ErrorLogItem&) const = default;
};

Q_DECLARE_METATYPE(ErrorLogItem)
