// The cost per output line of counting a run's result, beside the line handler that every line
// already goes through, on the flood of FloodProducer's mix (file and folder lines, every
// hundredth an error line), handed over as the output decoder hands ASCII lines: Latin-1 views.
#include "core/async/Clock.h"
#include "core/copy/RobocopyLineHandler.h"
#include "core/copy/RunResultCounter.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// The lines are built once, on the first call, and shared by both benchmarks. Each fetches them
// before its timed loop, so building them is not measured.
const QList<QByteArray>& Flood() {
    static const QList<QByteArray> lines = [] {
        QList<QByteArray> made;
        constexpr long count = 100000;
        made.reserve(count);
        char line[256];
        for (long i = 0; i < count; ++i) {
            if (i % 100 == 99) {
                std::snprintf(line, sizeof line,
                              (i / 100) % 2 == 0 ? "2026/06/04 16:19:32 ERROR 5 (0x00000005) "
                                                   "Copying File /data/folder%03ld/file_%07ld.txt"
                                                 : "Access is denied.",
                              i / 1000, i);
            } else if (i % 50 == 0) {
                std::snprintf(line, sizeof line, "\t  New Dir          50\t/data/folder%03ld/",
                              i / 1000);
            } else {
                std::snprintf(line, sizeof line,
                              "\t    New File  \t\t     %5ld\t/data/folder%03ld/file_%07ld.txt",
                              4096 + i % 7000, i / 1000, i);
            }
            // Copies up to the terminating null, so `line` can be reused for the next entry.
            made.append(QByteArray(line));
        }
        return made;
    }();
    return lines;
}

// Each pass feeds the whole flood to a new handler, so no counts carry over; making the handler is
// part of the time.
void LineHandler(benchmark::State& state) {
    const QList<QByteArray>& lines = Flood();
    for (auto _ : state) {
        RobocopyLineHandler handler(QStringLiteral("Job"), Clock::System(),
                                    std::make_shared<std::mutex>(), {}, {});
        for (const QByteArray& line : lines) {
            handler.HandleLine(QLatin1StringView(line));
        }
        // Using the result keeps the compiler from dropping the work that led to it.
        benchmark::DoNotOptimize(handler.ProcessedFiles());
    }
    // Lets the library report lines per second: a pass of 10 ms over 100,000 lines means 100 ns a
    // line.
    state.SetItemsProcessed(state.iterations() * lines.size());
}

// Takes the same lines as LineHandler, so the two figures compare directly. Finish() is inside the
// timed loop and its cost is spread over the lines.
void RunResultCounterAlone(benchmark::State& state) {
    const QList<QByteArray>& lines = Flood();
    for (auto _ : state) {
        RunResultCounter counter(QStringLiteral("/E /R:0 /W:0"), Clock::System());
        for (const QByteArray& line : lines) {
            counter.HandleLine(QLatin1StringView(line));
        }
        benchmark::DoNotOptimize(counter.Finish());
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}

} // namespace

BENCHMARK(LineHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(RunResultCounterAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
