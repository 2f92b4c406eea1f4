// The next occurrence of a cron expression, next to the naive peer that walks wall-clock time
// minute by minute (what a simple evaluator does), in zones with daylight saving.
#include "core/schedule/CronExpression.h"

#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <iterator>

namespace {

struct Case {
    const char* zone;
    const char16_t* expression;
    // Starting point, in UTC: just before a daylight-saving change where it matters.
    const char* from;
};

const Case kCases[] = {
    {"Europe/Berlin", u"0 * * * *", "2024-10-26T23:45:00Z"},
    {"Europe/Berlin", u"30 2 * * *", "2024-03-30T12:00:00Z"},
    {"America/New_York", u"0 2 * * 1", "2024-11-01T12:00:00Z"},
    {"Australia/Lord_Howe", u"15 2 1 * *", "2024-10-02T00:00:00Z"},
    {"Europe/Berlin", u"0 0 29 2 *", "2024-03-01T00:00:00Z"},
    // Never occurs: the search ends at its horizon.
    {"Europe/Berlin", u"0 0 30 2 *", "2024-03-01T00:00:00Z"},
    // Where the zone lists no further transition, its offset is probed week by week: a zone
    // without daylight saving, and the years after the zone file's list (from 2037 on).
    {"Asia/Tokyo", u"0 0 30 2 *", "2024-03-01T00:00:00Z"},
    {"Europe/Berlin", u"0 0 1 9 *", "2037-10-01T00:00:00Z"},
    {"Europe/Berlin", u"0 0 30 2 *", "2037-10-01T00:00:00Z"},
};
// The peer walks the first six only; its walk is capped at a year.
constexpr int kPeerCases = 6;

CronExpression ExpressionOf(const Case& c) {
    return CronExpression::Parse(QStringView(c.expression)).Value();
}

QDateTime FromOf(const Case& c) {
    return QDateTime::fromString(QString::fromLatin1(c.from), Qt::ISODate).toUTC();
}

void Next(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const CronExpression expression = ExpressionOf(c);
    const QTimeZone zone(c.zone);
    const QDateTime from = FromOf(c);
    for (auto _ : state) {
        benchmark::DoNotOptimize(expression.Next(from, zone));
    }
    state.SetLabel(
        QString(QLatin1StringView(c.zone) % u' ' % QStringView(c.expression)).toStdString());
}
BENCHMARK(Next)->DenseRange(0, int(std::size(kCases)) - 1)->Unit(benchmark::kMicrosecond);

// The peer: every minute from `from` on, read in the zone and matched, up to one year (it
// would need ten to give up on a date that never occurs, as the evaluator does).
void MinuteWalk(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const CronExpression expression = ExpressionOf(c);
    const QTimeZone zone(c.zone);
    const qint64 from = FromOf(c).toMSecsSinceEpoch();
    constexpr qint64 minuteMs = 60 * 1000;
    constexpr qint64 yearMinutes = 366 * 24 * 60;
    for (auto _ : state) {
        std::optional<qint64> found;
        for (qint64 i = 1; i <= yearMinutes && !found; ++i) {
            const qint64 t = (from / minuteMs + i) * minuteMs;
            const QDateTime wall = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC).toTimeZone(zone);
            if (expression.Matches(wall.date(), wall.time().hour(), wall.time().minute())) {
                found = t;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(
        QString(QLatin1StringView(c.zone) % u' ' % QStringView(c.expression)).toStdString());
}
BENCHMARK(MinuteWalk)->DenseRange(0, kPeerCases - 1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
