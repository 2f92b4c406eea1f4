// Appending a batch of 1,000 entries to a full log of 100,000: the append, the trim of the
// 1,000 oldest and the update of the sorted view, as the UI thread does it for a batch of
// robocopy error lines.
#include "bench/log/LogSampleData.h"
#include "core/async/FakeClock.h"
#include "core/log/LogBook.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int Full = 100000;
constexpr int Batch = 1000;

void AppendBatchToFullLog(benchmark::State& state) {
    // The clock never moves, so no save runs: only the list and its view are measured.
    FakeClock clock;
    LogBook book(
        QString(), [] { return Full; }, clock);
    book.AppendBatch(LogSampleData::Make(0, Full));
    int next = Full;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ErrorLogItem> batch = LogSampleData::Make(next, Batch);
        next += Batch;
        QCoreApplication::processEvents();
        state.ResumeTiming();

        book.AppendBatch(std::move(batch));
    }
    if (book.SourceLogs()->Count() != Full || book.ErrorLogs()->rowCount() != Full) {
        state.SkipWithError("the log did not stay at its cap");
    }
}
BENCHMARK(AppendBatchToFullLog)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);

// The same with the batch's entries older than the newest ones in the log, as when a slow run
// reports its error lines after a newer run has logged: the view must place them in between.
void AppendOlderBatchToFullLog(benchmark::State& state) {
    FakeClock clock;
    LogBook book(
        QString(), [] { return Full; }, clock);
    book.AppendBatch(LogSampleData::Make(0, Full));
    int next = Full;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ErrorLogItem> batch = LogSampleData::Make(next - Full / 2, Batch);
        next += Batch;
        QCoreApplication::processEvents();
        state.ResumeTiming();

        book.AppendBatch(std::move(batch));
    }
}
BENCHMARK(AppendOlderBatchToFullLog)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);

// The export's snapshot of the view, taken on the UI thread.
void ViewSnapshotOfFullLog(benchmark::State& state) {
    FakeClock clock;
    LogBook book(
        QString(), [] { return Full; }, clock);
    book.AppendBatch(LogSampleData::Make(0, Full));
    for (auto _ : state) {
        benchmark::DoNotOptimize(book.ViewSnapshot());
    }
}
BENCHMARK(ViewSnapshotOfFullLog)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
