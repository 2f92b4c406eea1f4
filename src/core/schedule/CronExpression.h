#pragma once

#include "core/schedule/CronField.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <array>
#include <optional>

// A standard five-field cron expression (minute, hour, day of month, month, day of week),
// evaluated in wall-clock time of a time zone.
//
// Daylight saving: an expression with fixed hours runs each matching wall-clock time once. A
// time skipped by a spring-forward gap runs at the first instant after the gap; a time that
// occurs twice at fall-back runs at its first occurrence. An expression whose hour field is `*`
// or stepped follows real time, as classic cron does: every instant whose wall-clock reading
// matches is an occurrence, so the repeated hour runs again and skipped times are lost.
class CronExpression {
public:
    // Fails with why the text is not an expression, in the current UI language, to be shown to
    // the user.
    static Result<CronExpression> Parse(QStringView text);

    // The first instant strictly after `fromUtc` at which the expression occurs in `timeZone`,
    // as a UTC date-time; none when there is no occurrence within the next ten years.
    std::optional<QDateTime> Next(const QDateTime& fromUtc, const QTimeZone& timeZone) const;

    // True when the expression names this wall-clock date and time of day.
    bool Matches(QDate date, int hour, int minute) const;

    // Whether times follow real time at daylight-saving changes (see above).
    bool FollowsRealTime() const { return _fields[1].IsWildcardOrStep(); }

private:
    explicit CronExpression(std::array<CronField, 5> fields)
        : _fields(fields) {}

    bool DayMatches(QDate date) const;
    std::optional<int> FirstMinuteOfDay(int fromMinute) const;
    // The first matching wall-clock minute in [fromWallMs, toWallMs), both in milliseconds of
    // wall-clock time counted from 1970-01-01 00:00.
    std::optional<qint64> FirstMatch(qint64 fromWallMs, qint64 toWallMs) const;

    // Minute, hour, day of month, month, day of week.
    std::array<CronField, 5> _fields;
};
