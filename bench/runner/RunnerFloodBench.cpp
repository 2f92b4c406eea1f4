// Runs the robocopy runner over the flood of FloodProducer (found as "robocopy" in the folder
// given) while a probe timer on the main thread measures how late its events are. The callbacks
// do what the execution pipeline does with them: errors are buffered under a lock and handed to
// the main thread with each progress report, at background priority.
// Usage: RunnerFloodBench <folder holding robocopy>; prints one JSON object.
#include "core/async/Dispatcher.h"
#include "core/copy/RobocopyRunner.h"
#include "core/model/JobConfig.h"
#include "platform/LocalTimeZone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr int ProbeIntervalMs = 5;

struct Shared {
    std::mutex errorLock;
    std::vector<ErrorLogItem> errorBuffer;
    qint64 logged = 0;
    qint64 reports = 0;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

QCoro::Task<> Run(RobocopyRunner& runner, const JobConfig& job, std::shared_ptr<Shared> shared,
                  int* exitCode) {
    auto onProgress = [shared](const ProgressReport&) {
        std::vector<ErrorLogItem> batch;
        {
            std::lock_guard lock(shared->errorLock);
            batch.swap(shared->errorBuffer);
        }
        Dispatcher::Ui().Post(
            [shared, count = static_cast<qint64>(batch.size())] {
                shared->logged += count;
                ++shared->reports;
            },
            DispatcherPriority::Background);
    };
    auto onError = [shared](const ErrorLogItem& item) {
        std::lock_guard lock(shared->errorLock);
        shared->errorBuffer.push_back(item);
    };
    const RobocopyRunner::RunOutcome outcome =
        co_await runner.RunJobAsync(job, onProgress, onError, {});
    *exitCode = outcome ? outcome.Value() : -1;
    std::lock_guard lock(shared->errorLock);
    shared->logged += static_cast<qint64>(shared->errorBuffer.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: RunnerFloodBench <folder holding robocopy>\n");
        return 2;
    }
    // As the app does at start.
    LocalTimeZone::LoadOnce();

    std::vector<double> lateness;
    QElapsedTimer sinceProbe;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeIntervalMs);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        lateness.push_back(
            std::max(0.0, static_cast<double>(sinceProbe.nsecsElapsed()) / 1e6 - ProbeIntervalMs));
        sinceProbe.restart();
    });

    RobocopyRunner runner(Clock::System(), {},
                          QString::fromLocal8Bit(argv[1]) + QStringLiteral("/robocopy"));
    JobConfig job;
    job.SetName(QStringLiteral("Flood"));
    job.SetSourcePath(QStringLiteral("/data"));
    job.SetDestinationPath(QStringLiteral("/backup"));
    auto shared = std::make_shared<Shared>();
    int exitCode = -2;
    QElapsedTimer wall;
    wall.start();
    sinceProbe.start();
    probe.start();
    auto task = Run(runner, job, shared, &exitCode);
    auto finish = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        probe.stop();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        std::printf("{\"exit\": %d, \"errors\": %lld, \"reports\": %lld, \"seconds\": %.4f, "
                    "\"probes\": %zu, \"latency_p50_ms\": %.3f, \"latency_p99_ms\": %.3f, "
                    "\"latency_max_ms\": %.3f}\n",
                    exitCode, static_cast<long long>(shared->logged),
                    static_cast<long long>(shared->reports), seconds, lateness.size(),
                    Percentile(lateness, 0.5), Percentile(lateness, 0.99),
                    Percentile(lateness, 1.0));
        QCoreApplication::quit();
    };
    auto done = finish();
    return QCoreApplication::exec();
}
