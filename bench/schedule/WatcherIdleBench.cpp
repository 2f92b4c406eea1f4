// 1,000 enabled jobs with mixed schedules, each with its watcher on the real clock: the time
// from starting the watchers until every NextRunTime is set, then the process's CPU time while
// the watchers sleep. Usage: WatcherIdleBench [idle seconds, default 300].
#include "core/async/CancellationSource.h"
#include "core/async/Clock.h"
#include "core/async/Dispatcher.h"
#include "core/model/JobConfig.h"
#include "core/schedule/JobScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kJobs = 1000;

// Daily, hourly, weekly, monthly and custom texts, spread over the day.
QString ScheduleOf(int i) {
    // The index alone decides the text, so repeated runs get the same schedules. For i = 7, i % 5
    // is 2 and the text is "7 7 * * 0": minute 7, hour 7, weekday 0.
    const QString minute = QString::number(i % 60);
    const QString hour = QString::number(i % 24);
    switch (i % 5) {
    case 0:
        return minute % u' ' % hour % u" * * *";
    case 1:
        return minute % u" * * * *";
    case 2:
        return minute % u' ' % hour % u" * * " % QString::number(i % 7);
    case 3:
        // Days stay within 1 to 28, which even February has, so no month is skipped.
        return minute % u' ' % hour % u' ' % QString::number(1 + i % 28) % u" * *";
    default:
        // Here i % 5 is 4, so i % 10 is 4 or 9 and the step comes out as 9 or 14 minutes.
        return u"*/" % QString::number(5 + i % 10) % u" 8-18 * * MON-FRI";
    }
}

double CpuSeconds() {
    timespec now{};
    // Adds up the CPU time of all threads in the process; time spent asleep does not count.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Finishes at once when called, so a job falling due on the real clock adds no work of its own to
// the idle figure.
QCoro::Task<> NeverRun() {
    co_return;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300;

    // The watchers get bare pointers to these jobs. Holding each job through a unique_ptr keeps
    // its address fixed while the vector grows.
    std::vector<std::unique_ptr<JobConfig>> jobs;
    for (int i = 0; i < kJobs; ++i) {
        auto job = std::make_unique<JobConfig>();
        job->SetScheduleTypeIndex(4);
        job->SetCronExpression(ScheduleOf(i));
        job->SetIsEnabled(true);
        jobs.push_back(std::move(job));
    }
    JobScheduler scheduler(Clock::System(), Dispatcher::Ui(), [](ErrorLogItem) {});
    CancellationSource stop;
    std::vector<QCoro::Task<>> watchers;

    QElapsedTimer startUp;
    const double cpuBeforeStart = CpuSeconds();
    startUp.start();
    for (const auto& job : jobs) {
        watchers.push_back(scheduler.StartJobWatcherAsync(job.get(), NeverRun, stop.Token()));
    }
    // Runs what is already queued on the event loop, without waiting for more; a job still without
    // a NextRunTime afterwards fails the run.
    QCoreApplication::processEvents();
    for (const auto& job : jobs) {
        if (!job->NextRunTime()) {
            std::fprintf(stderr, "a job has no NextRunTime\n");
            return 1;
        }
    }
    const double startUpMs = double(startUp.nsecsElapsed()) / 1e6;
    const double startUpCpuMs = (CpuSeconds() - cpuBeforeStart) * 1e3;

    const double cpuBeforeIdle = CpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double idleCpu = CpuSeconds() - cpuBeforeIdle;
    // The divisor is the time that really passed, not the time asked for: 0.03 s of CPU over 300 s
    // prints as 0.0100%.
    const double idleWall = double(idle.nsecsElapsed()) / 1e9;

    std::printf("jobs: %d\n", kJobs);
    std::printf("start-up to every NextRunTime: %.1f ms wall, %.1f ms CPU\n", startUpMs,
                startUpCpuMs);
    std::printf("idle: %.0f s, CPU %.3f s = %.4f%% of one core\n", idleWall, idleCpu,
                100.0 * idleCpu / idleWall);
    stop.Cancel();
    return 0;
}
