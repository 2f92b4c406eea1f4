#include "core/base/LocalWallClock.h"

namespace {
constexpr qint64 MsecsPerHour = 3'600'000;

qint64 FloorDivide(qint64 value, qint64 divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

int SystemOffsetAt(qint64 utcMsecs) {
    return QDateTime::fromMSecsSinceEpoch(utcMsecs, Qt::LocalTime).offsetFromUtc();
}
} // namespace

QDateTime LocalWallClock::FieldsOf(const QDateTime& moment) {
    if (moment.timeSpec() == Qt::LocalTime) {
        return QDateTime(moment.date(), moment.time(), Qt::UTC);
    }
    const qint64 utcMsecs = moment.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(utcMsecs + qint64(OffsetAt(utcMsecs)) * 1000, Qt::UTC);
}

int LocalWallClock::OffsetAt(qint64 utcMsecs) {
    const qint64 hour = FloorDivide(utcMsecs, MsecsPerHour);
    if (_hour && *_hour == hour) {
        return _offset;
    }
    const int offset = SystemOffsetAt(utcMsecs);
    // Kept only when the hours around have the same offset: a clock change inside the hour
    // would give its moments two offsets.
    const qint64 hourStart = hour * MsecsPerHour;
    if (SystemOffsetAt(hourStart - MsecsPerHour) == offset &&
        SystemOffsetAt(hourStart + 2 * MsecsPerHour) == offset) {
        _hour = hour;
        _offset = offset;
    }
    return offset;
}
