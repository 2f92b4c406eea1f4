#include "core/store/JsonDateTime.h"

#include <array>
#include <cstdlib>

namespace {
constexpr qint64 MsecsPerDay = 86'400'000;
constexpr qint64 UnixEpochJulianDay = 2'440'588;
constexpr int MaxOffsetMinutes = 14 * 60;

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
QDateTime LocalWallClock(const QDate& date, const QTime& time) {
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

void AppendDigits(QByteArray& out, int value, int count) {
    std::array<char, 4> digits{};
    for (int i = count - 1; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits.data(), count);
}
} // namespace

std::optional<QDateTime> JsonDateTime::Parse(QByteArrayView text) {
    const int year = Digits(text, 0, 4);
    const int month = At(text, 4, '-') ? Digits(text, 5, 2) : -1;
    const int day = At(text, 7, '-') ? Digits(text, 8, 2) : -1;
    const QDate date(year, month, day);
    if (year < 1 || month < 0 || day < 0 || !date.isValid()) {
        return std::nullopt;
    }
    if (text.size() == 10) {
        return LocalWallClock(date, QTime(0, 0));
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
        return LocalWallClock(date, time);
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
    return QDateTime::fromMSecsSinceEpoch(utcMsecs, Qt::LocalTime);
}

void JsonDateTime::Append(QByteArray& out, const QDateTime& value) {
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    QDate date = local.date();
    QTime time = local.time();
    const int offsetSeconds = local.offsetFromUtc();
    const int offsetMinutes = offsetSeconds / 60;
    if (offsetSeconds % 60 != 0) {
        // Old local mean times have offsets with seconds, which the text form cannot carry: the
        // time is written for the offset cut to whole minutes, so it still names the same moment.
        const QDateTime shifted = QDateTime::fromMSecsSinceEpoch(
            local.toMSecsSinceEpoch() + qint64(offsetMinutes) * 60'000, Qt::UTC);
        date = shifted.date();
        time = shifted.time();
    }
    if (!local.isValid() || date.year() < 1 || date.year() > 9999) {
        // The earliest representable value keeps the file readable.
        out.append("0001-01-01T00:00:00");
        return;
    }
    AppendDigits(out, date.year(), 4);
    out.append('-');
    AppendDigits(out, date.month(), 2);
    out.append('-');
    AppendDigits(out, date.day(), 2);
    out.append('T');
    AppendDigits(out, time.hour(), 2);
    out.append(':');
    AppendDigits(out, time.minute(), 2);
    out.append(':');
    AppendDigits(out, time.second(), 2);
    if (int msec = time.msec(); msec != 0) {
        int digits = 3;
        while (msec % 10 == 0) {
            msec /= 10;
            --digits;
        }
        out.append('.');
        AppendDigits(out, msec, digits);
    }
    out.append(offsetMinutes < 0 ? '-' : '+');
    AppendDigits(out, std::abs(offsetMinutes) / 60, 2);
    out.append(':');
    AppendDigits(out, std::abs(offsetMinutes) % 60, 2);
}
