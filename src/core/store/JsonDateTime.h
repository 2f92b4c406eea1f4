#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <optional>

// The text form of stored date-times: ISO 8601 extended form in local time with the local UTC
// offset, and a fraction of up to seven digits with trailing zeros dropped.
class JsonDateTime {
public:
    // Accepts "yyyy-MM-dd", optionally followed by "THH:mm", ":ss", a fraction of any length
    // and an offset ("Z", "+HH", "+HH:mm"). A value with an offset is converted to local time;
    // one without is taken as local time. Null when the text is not such a date-time.
    static std::optional<QDateTime> Parse(QByteArrayView text);

    // Appends the value in local time, e.g. 2025-01-31T02:00:05.25+09:00, without quotes.
    static void Append(QByteArray& out, const QDateTime& value);
};
