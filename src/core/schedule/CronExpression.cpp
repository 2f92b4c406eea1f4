#include "core/schedule/CronExpression.h"

#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

#include <QList>
#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;
constexpr qint64 kUnixEpochJulianDay = 2440588;
// Long enough for 29 February across a skipped leap year (2100), short enough that an
// expression that never matches is answered at once.
constexpr qint64 kSearchHorizonMs = 10 * 366 * kDayMs;

qint64 FloorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

qint64 CeilToMinute(qint64 ms) {
    return -FloorDiv(-ms, kMinuteMs) * kMinuteMs;
}

qint64 WallMsOfDay(QDate date) {
    return (date.toJulianDay() - kUnixEpochJulianDay) * kDayMs;
}

QDateTime UtcFromMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Where the zone's list of transitions cannot be trusted, its offset is probed this far ahead;
// no zone's rule changes the offset and back within a week, so no change goes unseen.
constexpr qint64 kProbeMs = 7 * kDayMs;
// How far back a change of offset can still repeat wall-clock times: more than any fall-back.
constexpr qint64 kLookBackMs = kDayMs;

qint64 OffsetMsAt(const QTimeZone& zone, qint64 utcMs) {
    return zone.offsetFromUtc(UtcFromMs(utcMs)) * qint64{1000};
}

// With `offset` at `before` and another at `after`: the first instant in (`before`, `after`]
// with another offset, found by bisection to the millisecond.
qint64 FirstChange(const QTimeZone& zone, qint64 before, qint64 after, qint64 offset) {
    while (after - before > 1) {
        const qint64 middle = before + (after - before) / 2;
        if (OffsetMsAt(zone, middle) == offset) {
            before = middle;
        } else {
            after = middle;
        }
    }
    return after;
}

// The end of the stretch of constant `offset` that begins at `start`, at most `limit`: the next
// change of offset, or an instant before it. The zone's own next transition is taken only when
// the offsets on its two sides confirm it. Qt 6.4 answers none when asked from the last
// transition listed in a zone file, and lists one that changes nothing at the end of 32-bit time
// (2038-01-19T03:14:07Z), though the zone's rule goes on; the offsets themselves follow it.
qint64 StretchEnd(const QTimeZone& zone, qint64 start, qint64 offset, qint64 limit) {
    const QTimeZone::OffsetData transition = zone.nextTransition(UtcFromMs(start));
    if (transition.atUtc.isValid()) {
        const qint64 at = transition.atUtc.toMSecsSinceEpoch();
        if (at > start && OffsetMsAt(zone, at - 1) == offset && OffsetMsAt(zone, at) != offset) {
            return std::min(at, limit);
        }
    }
    const qint64 probe = std::min(start + kProbeMs, limit);
    return OffsetMsAt(zone, probe) == offset ? probe : FirstChange(zone, start, probe, offset);
}

// With fixed hours: the wall-clock time up to which the times before `from` have run, when a
// fall-back shortly before `from` repeats wall-clock times; otherwise none.
qint64 CoveredWallBefore(const QTimeZone& zone, qint64 from) {
    const qint64 earlier = from - kLookBackMs;
    const qint64 earlierOffset = OffsetMsAt(zone, earlier);
    if (earlierOffset <= OffsetMsAt(zone, from)) {
        return std::numeric_limits<qint64>::min();
    }
    return FirstChange(zone, earlier, from, earlierOffset) + earlierOffset;
}

} // namespace

Result<CronExpression> CronExpression::Parse(QStringView text) {
    QList<QStringView> tokens;
    qsizetype tokenStart = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || text[i].isSpace();
        if (blank && tokenStart >= 0) {
            tokens.append(text.sliced(tokenStart, i - tokenStart));
            tokenStart = -1;
        } else if (!blank && tokenStart < 0) {
            tokenStart = i;
        }
    }
    if (tokens.isEmpty()) {
        return Failure{AppStrings::ErrCronEmpty()};
    }
    if (tokens.size() != 5) {
        return Failure{CompositeFormat::Format(AppStrings::ErrCronFieldCount(),
                                               {QString::number(tokens.size())})};
    }
    constexpr std::array kinds{CronField::Kind::Minute, CronField::Kind::Hour,
                               CronField::Kind::DayOfMonth, CronField::Kind::Month,
                               CronField::Kind::DayOfWeek};
    std::array<std::optional<CronField>, 5> parsed;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        Result<CronField> field = CronField::Parse(tokens[qsizetype(i)], kinds[i]);
        if (!field) {
            return Failure{field.Error()};
        }
        parsed[i] = std::move(field).Value();
    }
    return CronExpression({*parsed[0], *parsed[1], *parsed[2], *parsed[3], *parsed[4]});
}

bool CronExpression::DayMatches(QDate date) const {
    const CronField& days = _fields[2];
    const CronField& weekdays = _fields[4];
    const bool dayOk = days.Contains(date.day());
    const bool weekdayOk = weekdays.Contains(date.dayOfWeek() % 7);
    // Classic cron: when both day fields restrict, a day that either names matches.
    if (days.IsWildcard() || weekdays.IsWildcard()) {
        return dayOk && weekdayOk;
    }
    return dayOk || weekdayOk;
}

bool CronExpression::Matches(QDate date, int hour, int minute) const {
    return _fields[3].Contains(date.month()) && DayMatches(date) && _fields[1].Contains(hour) &&
           _fields[0].Contains(minute);
}

std::optional<int> CronExpression::FirstMinuteOfDay(int fromMinute) const {
    for (std::optional<int> hour = _fields[1].FirstFrom(fromMinute / 60); hour;
         hour = _fields[1].FirstFrom(*hour + 1)) {
        const int startMinute = *hour == fromMinute / 60 ? fromMinute % 60 : 0;
        if (const std::optional<int> minute = _fields[0].FirstFrom(startMinute)) {
            return *hour * 60 + *minute;
        }
    }
    return std::nullopt;
}

std::optional<qint64> CronExpression::FirstMatch(qint64 fromWallMs, qint64 toWallMs) const {
    // Walks day by day and skips whole months that the month field excludes, so a search over
    // years costs a few hundred steps at most.
    qint64 wall = CeilToMinute(fromWallMs);
    while (wall < toWallMs) {
        const qint64 day = FloorDiv(wall, kDayMs);
        const QDate date = QDate::fromJulianDay(day + kUnixEpochJulianDay);
        if (!_fields[3].Contains(date.month())) {
            wall = WallMsOfDay(QDate(date.year(), date.month(), 1).addMonths(1));
            continue;
        }
        if (DayMatches(date)) {
            const int fromMinute = int((wall - day * kDayMs) / kMinuteMs);
            if (const std::optional<int> minute = FirstMinuteOfDay(fromMinute)) {
                const qint64 match = day * kDayMs + *minute * kMinuteMs;
                return match < toWallMs ? std::optional(match) : std::nullopt;
            }
        }
        wall = (day + 1) * kDayMs;
    }
    return std::nullopt;
}

std::optional<QDateTime> CronExpression::Next(const QDateTime& fromUtc,
                                              const QTimeZone& timeZone) const {
    // The search runs through the zone's stretches of constant offset. In each, wall-clock time
    // is UTC plus the offset, so a match is found by calendar arithmetic alone.
    const qint64 from = fromUtc.toMSecsSinceEpoch();
    const qint64 horizon = from + kSearchHorizonMs;
    const bool realTime = FollowsRealTime();
    // With fixed hours: the wall-clock time up to which earlier stretches have already run
    // every time. Times below it in a later stretch are repeats (fall-back); times between it
    // and a later stretch's start were skipped (spring-forward) and run at that start.
    qint64 coveredWall =
        realTime ? std::numeric_limits<qint64>::min() : CoveredWallBefore(timeZone, from);
    qint64 start = from;
    bool first = true;
    while (start < horizon) {
        const qint64 offset = OffsetMsAt(timeZone, start);
        const qint64 end = StretchEnd(timeZone, start, offset, horizon);
        const qint64 startWall = start + offset;
        if (!realTime && !first && coveredWall < startWall && FirstMatch(coveredWall, startWall)) {
            return UtcFromMs(start);
        }
        qint64 fromWall = first ? from + offset + 1 : startWall;
        if (!realTime) {
            fromWall = std::max(fromWall, coveredWall);
            coveredWall = std::max(coveredWall, end + offset);
        }
        if (const std::optional<qint64> wall = FirstMatch(fromWall, end + offset)) {
            return UtcFromMs(*wall - offset);
        }
        start = end;
        first = false;
    }
    return std::nullopt;
}
