// Appending a batch of 1,000 entries to a full log of 100,000: the append, the trim of the
// 1,000 oldest and the update of the sorted view, as the UI thread does it for a batch of
// robocopy error lines.
#include "bench/log/LogSampleData.h"
#include "core/log/LogBook.h"
#include "support/FakeClock.h"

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

// A batch whose entries are older than the newest few of the log, as when "queued" entries of
// other jobs were logged while a run's error lines were being read: the view places the batch
// below them as one block.
void AppendBatchBehindNewerEntries(benchmark::State& state) {
    constexpr int Newer = 10;
    FakeClock clock;
    LogBook book(
        QString(), [] { return Full; }, clock);
    book.AppendBatch(LogSampleData::Make(0, Full));
    int next = Full;
    for (auto _ : state) {
        state.PauseTiming();
        book.AppendBatch(LogSampleData::Make(next + Batch, Newer));
        QList<ErrorLogItem> batch = LogSampleData::Make(next, Batch);
        next += Batch + Newer;
        QCoreApplication::processEvents();
        state.ResumeTiming();

        book.AppendBatch(std::move(batch));
    }
}
BENCHMARK(AppendBatchBehindNewerEntries)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5);

// The worst case for the view: every entry of the batch falls between two different entries
// already in the log, so the view inserts 1,000 separate rows. No producer does this (one job
// runs at a time); it shows the limit.
void AppendInterleavedBatchToFullLog(benchmark::State& state) {
    FakeClock clock;
    LogBook book(
        QString(), [] { return Full; }, clock);
    book.AppendBatch(LogSampleData::Make(0, Full));
    int next = Full;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ErrorLogItem> batch = LogSampleData::Make(next - Full / 2, Batch);
        for (ErrorLogItem& entry : batch) {
            entry.Timestamp = entry.Timestamp.addMSecs(1);
        }
        next += Batch;
        QCoreApplication::processEvents();
        state.ResumeTiming();

        book.AppendBatch(std::move(batch));
    }
}
BENCHMARK(AppendInterleavedBatchToFullLog)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);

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
