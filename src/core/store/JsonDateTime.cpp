#include "core/store/JsonDateTime.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr qint64 MsecsPerDay = 86'400'000;
constexpr qint64 UnixEpochJulianDay = 2'440'588;
constexpr int MaxOffsetMinutes = 14 * 60;
constexpr qint64 MsecsPerHour = 3'600'000;
constexpr char EarliestValue[] = "0001-01-01T00:00:00";

// Reads exactly `count` digits at `pos`; -1 when they are not all digits or run past the end.
int Digits(QByteArrayView text, qsizetype pos, int count) {
    if (pos + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

qint64 MsecsAsIfUtc(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - UnixEpochJulianDay) * MsecsPerDay + time.msecsSinceStartOfDay();
}

// A wall-clock time in local time. One that a clock change skips (a spring-forward gap) is
// read with the offset in force before the change, so it lands just after the gap instead of
// becoming an invalid value.
QDateTime LocalDateTime(const QDate& date, const QTime& time) {
    QDateTime local(date, time);
    if (local.isValid()) {
        return local;
    }
    const int offsetBefore = QDateTime(date.addDays(-1), time).offsetFromUtc();
    return QDateTime::fromMSecsSinceEpoch(MsecsAsIfUtc(date, time) - qint64(offsetBefore) * 1000,
                                          Qt::LocalTime);
}

bool At(QByteArrayView text, qsizetype pos, char c) {
    return pos < text.size() && text[pos] == c;
}

char* PutDigits(char* out, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + count;
}

qint64 FloorDivide(qint64 value, qint64 divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The UTC offset of a local time. Asking the system costs a time-zone lookup per value, and a
// log holds many values of the same hour, so the offset of an hour is remembered as long as no
// clock change is near it (which could give its values two offsets).
int LocalOffset(const QDateTime& local, const QDate& date, const QTime& time,
                JsonDateTime::OffsetCache& cache) {
    const qint64 hour = FloorDivide(MsecsAsIfUtc(date, time), MsecsPerHour);
    if (cache.hour && *cache.hour == hour) {
        return cache.offset;
    }
    const int offset = local.offsetFromUtc();
    const QDateTime hourStart(date, QTime(time.hour(), 0));
    if (hourStart.addSecs(-3600).offsetFromUtc() == offset &&
        hourStart.addSecs(2 * 3600).offsetFromUtc() == offset) {
        cache.hour = hour;
        cache.offset = offset;
    }
    return offset;
}
} // namespace

std::optional<QDateTime> JsonDateTime::Parse(QByteArrayView text) {
    return ParseAs(text, Qt::LocalTime);
}

std::optional<QDateTime> JsonDateTime::ParseMoment(QByteArrayView text) {
    return ParseAs(text, Qt::UTC);
}

std::optional<QDateTime> JsonDateTime::ParseAs(QByteArrayView text, Qt::TimeSpec withOffset) {
    const int year = Digits(text, 0, 4);
    const int month = At(text, 4, '-') ? Digits(text, 5, 2) : -1;
    const int day = At(text, 7, '-') ? Digits(text, 8, 2) : -1;
    const QDate date(year, month, day);
    if (year < 1 || month < 0 || day < 0 || !date.isValid()) {
        return std::nullopt;
    }
    if (text.size() == 10) {
        return LocalDateTime(date, QTime(0, 0));
    }

    qsizetype pos = 10;
    if (!At(text, pos, 'T')) {
        return std::nullopt;
    }
    const int hour = Digits(text, 11, 2);
    const int minute = At(text, 13, ':') ? Digits(text, 14, 2) : -1;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return std::nullopt;
    }
    pos = 16;
    int second = 0;
    int msec = 0;
    if (At(text, pos, ':')) {
        second = Digits(text, pos + 1, 2);
        if (second < 0 || second > 59) {
            return std::nullopt;
        }
        pos += 3;
        if (At(text, pos, '.')) {
            ++pos;
            const qsizetype fractionStart = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                if (pos - fractionStart < 3) {
                    msec = msec * 10 + (text[pos] - '0');
                }
                ++pos;
            }
            const qsizetype fractionDigits = pos - fractionStart;
            if (fractionDigits == 0) {
                return std::nullopt;
            }
            for (qsizetype i = fractionDigits; i < 3; ++i) {
                msec *= 10;
            }
        }
    }
    const QTime time(hour, minute, second, msec);

    if (pos == text.size()) {
        return LocalDateTime(date, time);
    }
    int offsetMinutes = 0;
    if (text[pos] == 'Z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        const int sign = text[pos] == '-' ? -1 : 1;
        const int offsetHours = Digits(text, pos + 1, 2);
        int offsetMinutePart = 0;
        pos += 3;
        if (At(text, pos, ':')) {
            offsetMinutePart = Digits(text, pos + 1, 2);
            pos += 3;
        }
        offsetMinutes = offsetHours * 60 + offsetMinutePart;
        if (offsetHours < 0 || offsetMinutePart < 0 || offsetMinutePart > 59 ||
            offsetMinutes > MaxOffsetMinutes) {
            return std::nullopt;
        }
        offsetMinutes *= sign;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const qint64 utcMsecs = MsecsAsIfUtc(date, time) - qint64(offsetMinutes) * 60'000;
    return QDateTime::fromMSecsSinceEpoch(utcMsecs, withOffset);
}

qsizetype JsonDateTime::Write(char* out, const QDateTime& value, OffsetCache& cache) {
    if (!value.isValid()) {
        // The earliest representable value keeps the file readable.
        return qsizetype(std::strlen(std::strcpy(out, EarliestValue)));
    }
    QDate date;
    QTime time;
    int offsetSeconds = 0;
    if (value.timeSpec() == Qt::LocalTime) {
        date = value.date();
        time = value.time();
        offsetSeconds = LocalOffset(value, date, time, cache);
    } else {
        const QDateTime fields = cache.wallClock.FieldsOf(value);
        date = fields.date();
        time = fields.time();
        offsetSeconds = cache.wallClock.OffsetAt(value.toMSecsSinceEpoch());
    }
    const int offsetMinutes = offsetSeconds / 60;
    if (offsetSeconds % 60 != 0) {
        // Old local mean times have offsets with seconds, which the text form cannot carry: the
        // time is written for the offset cut to whole minutes, so it still names the same moment.
        const QDateTime shifted = QDateTime::fromMSecsSinceEpoch(
            value.toMSecsSinceEpoch() + qint64(offsetMinutes) * 60'000, Qt::UTC);
        date = shifted.date();
        time = shifted.time();
    }
    if (date.year() < 1 || date.year() > 9999) {
        return qsizetype(std::strlen(std::strcpy(out, EarliestValue)));
    }
    char* const start = out;
    out = PutDigits(out, date.year(), 4);
    *out++ = '-';
    out = PutDigits(out, date.month(), 2);
    *out++ = '-';
    out = PutDigits(out, date.day(), 2);
    *out++ = 'T';
    out = PutDigits(out, time.hour(), 2);
    *out++ = ':';
    out = PutDigits(out, time.minute(), 2);
    *out++ = ':';
    out = PutDigits(out, time.second(), 2);
    if (int msec = time.msec(); msec != 0) {
        int digits = 3;
        while (msec % 10 == 0) {
            msec /= 10;
            --digits;
        }
        *out++ = '.';
        out = PutDigits(out, msec, digits);
    }
    *out++ = offsetMinutes < 0 ? '-' : '+';
    out = PutDigits(out, std::abs(offsetMinutes) / 60, 2);
    *out++ = ':';
    out = PutDigits(out, std::abs(offsetMinutes) % 60, 2);
    return out - start;
}
