#pragma once

#include "core/base/LocalWallClock.h"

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
    // The same moment, but a value with an offset comes as a UTC date-time, which takes no
    // time-zone lookup to make; for long files.
    static std::optional<QDateTime> ParseMoment(QByteArrayView text);

    // The longest text Write produces: 2025-01-31T02:00:05.125+09:00.
    static constexpr qsizetype MaxLength = 29;

    // The local offset of the hour last written, kept by one writer for one file so that a
    // change of the system's time zone is seen by the next file.
    struct OffsetCache {
        std::optional<qint64> hour;
        int offset = 0;
        // For values that are not in local time.
        LocalWallClock wallClock;
    };

    // Writes the value in local time, without quotes, to `out` (room for MaxLength bytes) and
    // returns the length written.
    static qsizetype Write(char* out, const QDateTime& value, OffsetCache& cache);

private:
    // A value with an offset comes in `withOffset`: local time or UTC.
    static std::optional<QDateTime> ParseAs(QByteArrayView text, Qt::TimeSpec withOffset);
};
