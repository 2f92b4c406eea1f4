// The real app, started hidden over a data folder of 1,000 enabled jobs with mixed schedules:
// the time from starting the process until it has published every job's NextRunTime, then the
// process's CPU time while it waits. The same app over an empty job list is the baseline, in
// the same run. No schedule falls due during the measurement.
// Usage: AppScheduleBench [idle seconds, default 300] [path of quillmere]
#include "core/model/JobConfig.h"
#include "core/store/JobsJsonCodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kJobs = 1000;

// Daily, hourly, weekly, monthly and custom schedules, none of them due within `idleMinutes`
// (plus a margin) of `now`: the hours skip the current and the next, the minutes of the hourly
// ones skip the coming window.
QString ScheduleOf(int i, const QTime& now, int idleMinutes) {
    const int window = idleMinutes + 4;
    const QString hour = QString::number((now.hour() + 2 + i % 20) % 24);
    const QString minute = QString::number(i % 60);
    const QString hourlyMinute = QString::number((now.minute() + window + i % (60 - window)) % 60);
    switch (i % 5) {
    case 0:
        return minute % u' ' % hour % u" * * *";
    case 1:
        return hourlyMinute % u" * * * *";
    case 2:
        return minute % u' ' % hour % u" * * " % QString::number(i % 7);
    case 3:
        return minute % u' ' % hour % u' ' % QString::number(1 + i % 28) % u" * *";
    default:
        return u"*/" % QString::number(5 + i % 10) % u' ' % hour % u" * * MON-FRI";
    }
}

bool WriteJobs(const QString& dataFolder, int count, int idleMinutes) {
    const QTime now = QTime::currentTime();
    JobsJsonCodec::Jobs jobs;
    for (int i = 0; i < count; ++i) {
        auto& job = jobs.emplace_back(std::make_unique<JobConfig>());
        job->SetName(u"Job "_s + QString::number(i + 1));
        job->SetSourcePath(u"/srv/source/"_s + QString::number(i));
        job->SetDestinationPath(u"/srv/backup/"_s + QString::number(i));
        job->SetScheduleTypeIndex(4);
        job->SetCronExpression(ScheduleOf(i, now, idleMinutes));
        job->SetIsEnabled(true);
    }
    QDir().mkpath(dataFolder);
    QFile file(dataFolder + u"/jobs.json"_s);
    const QByteArray bytes = JobsJsonCodec::Write(jobs);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// User plus system CPU time of the process, in seconds.
double CpuSeconds(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    // The fields after the command name; utime and stime are the 14th and 15th of the line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Measurement {
    std::optional<double> startUpMs;
    double idleCpuSeconds = 0;
    double idleWallSeconds = 0;
};

std::optional<Measurement> Measure(const QString& program, int jobCount, int idleSeconds) {
    QTemporaryDir home;
    if (!WriteJobs(home.filePath(u"Data"_s), jobCount, idleSeconds / 60 + 1)) {
        return std::nullopt;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"quillmere.schedule.debug=true"_s);
    environment.insert(u"QUILLMERE_INSTANCE_NAME"_s,
                       u"QuillmereBench_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"QUILLMERE_DATA_DIR"_s, home.filePath(u"Data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    app.start(program, {u"--hidden"_s});
    if (!app.waitForStarted(10000)) {
        return std::nullopt;
    }

    Measurement result;
    static const QRegularExpression published(u"Next run of (\\S+): \\S+"_s);
    QSet<QString> jobsShown;
    QString pending;
    // The start-up ends when every job has its time; an empty list has nothing to wait for, so
    // its idle window begins after a settling pause.
    while (jobCount > 0 && jobsShown.size() < jobCount && clock.elapsed() < 60000) {
        app.waitForReadyRead(100);
        pending += QString::fromUtf8(app.readAllStandardError());
        const qsizetype end = pending.lastIndexOf(u'\n');
        for (auto match = published.globalMatch(pending.left(end + 1)); match.hasNext();) {
            jobsShown.insert(match.next().captured(1));
        }
        pending.remove(0, end + 1);
    }
    if (jobCount > 0) {
        if (jobsShown.size() < jobCount) {
            std::fprintf(stderr, "only %lld of %d jobs got a next run time\n",
                         static_cast<long long>(jobsShown.size()), jobCount);
            return std::nullopt;
        }
        result.startUpMs = double(clock.nsecsElapsed()) / 1e6;
    }
    QThread::sleep(2);

    const double cpuBefore = CpuSeconds(app.processId());
    QElapsedTimer idle;
    idle.start();
    QThread::sleep(static_cast<unsigned long>(idleSeconds));
    result.idleCpuSeconds = CpuSeconds(app.processId()) - cpuBefore;
    result.idleWallSeconds = double(idle.nsecsElapsed()) / 1e9;
    app.kill();
    app.waitForFinished(5000);
    return result;
}

void Print(const char* what, const Measurement& measurement) {
    if (measurement.startUpMs) {
        std::printf("%s: start-up to every NextRunTime %.0f ms\n", what, *measurement.startUpMs);
    }
    std::printf("%s: idle %.0f s, CPU %.3f s = %.4f%% of one core\n", what,
                measurement.idleWallSeconds, measurement.idleCpuSeconds,
                100.0 * measurement.idleCpuSeconds / measurement.idleWallSeconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int idleSeconds = arguments.size() > 1 ? arguments.at(1).toInt() : 300;
    const QString program = arguments.size() > 2
                                ? arguments.at(2)
                                : QCoreApplication::applicationDirPath() + u"/../bin/quillmere"_s;

    const std::optional<Measurement> empty = Measure(program, 0, idleSeconds);
    const std::optional<Measurement> full = Measure(program, kJobs, idleSeconds);
    if (!empty || !full) {
        std::fprintf(stderr, "the app could not be measured\n");
        return 1;
    }
    Print("no jobs", *empty);
    Print("1000 jobs", *full);
    // The process's CPU time is counted in clock ticks (10 ms): an idle app without jobs often
    // shows none, and a ratio against zero says nothing.
    if (empty->idleCpuSeconds > 0) {
        std::printf("idle CPU ratio, 1000 jobs / no jobs: %.2f\n",
                    full->idleCpuSeconds / empty->idleCpuSeconds);
    }
    std::printf("idle CPU of the watchers: %.1f ms per minute\n",
                1e3 * 60 *
                    (full->idleCpuSeconds / full->idleWallSeconds -
                     empty->idleCpuSeconds / empty->idleWallSeconds));
    return 0;
}
