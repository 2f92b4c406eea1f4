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

} // namespace

CronParseResult CronExpression::Parse(QStringView text) {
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
        return {std::nullopt, AppStrings::ErrCronEmpty()};
    }
    if (tokens.size() != 5) {
        return {std::nullopt, CompositeFormat::Format(AppStrings::ErrCronFieldCount(),
                                                      {QString::number(tokens.size())})};
    }
    constexpr std::array kinds{CronField::Kind::Minute, CronField::Kind::Hour,
                               CronField::Kind::DayOfMonth, CronField::Kind::Month,
                               CronField::Kind::DayOfWeek};
    std::array<std::optional<CronField>, 5> parsed;
    QString reason;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        parsed[i] = CronField::Parse(tokens[qsizetype(i)], kinds[i], reason);
        if (!parsed[i]) {
            return {std::nullopt, reason};
        }
    }
    return {CronExpression({*parsed[0], *parsed[1], *parsed[2], *parsed[3], *parsed[4]}), {}};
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
    qint64 coveredWall = std::numeric_limits<qint64>::min();
    if (!realTime) {
        const QTimeZone::OffsetData previous = timeZone.previousTransition(UtcFromMs(from + 1));
        if (previous.atUtc.isValid()) {
            const qint64 at = previous.atUtc.toMSecsSinceEpoch();
            coveredWall = at + timeZone.offsetFromUtc(UtcFromMs(at - 1)) * qint64{1000};
        }
    }
    qint64 start = from;
    bool first = true;
    while (start < horizon) {
        const QDateTime startUtc = UtcFromMs(start);
        const qint64 offset = timeZone.offsetFromUtc(startUtc) * qint64{1000};
        const QTimeZone::OffsetData transition = timeZone.nextTransition(startUtc);
        const qint64 end = transition.atUtc.isValid()
                               ? std::min(transition.atUtc.toMSecsSinceEpoch(), horizon)
                               : horizon;
        const qint64 startWall = start + offset;
        if (!realTime && !first && coveredWall < startWall && FirstMatch(coveredWall, startWall)) {
            return startUtc;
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
