// The real app, started hidden over a data folder of 1,000 enabled jobs with mixed schedules:
// the time from starting the process until it has published every job's NextRunTime, then the
// process's CPU time while it waits. The same app over an empty job list is the baseline, in
// the same run. No schedule falls due during the measurement.
// Then the start-up over 10,000 listed jobs of which 1,000 are enabled, against the 1,000 all
// enabled (goal: under 1.5 times), and a SIGTERM sent at moments spread over that start-up: the
// time until the process has ended, how it ended, and whether jobs.json still holds every job.
// Usage: AppScheduleBench [idle seconds, default 300; 0 skips the idle window]
//                         [path of quillmere] [start-up runs, default 5]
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
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kJobs = 1000;
constexpr int kManyJobs = 10000;
// How long a start-up may take before the measurement gives up.
constexpr qint64 kStartUpLimitMs = 600000;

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

// A job list of `count` jobs, `enabled` of them spread evenly over it.
struct Shape {
    int count = 0;
    int enabled = 0;
};

// What jobs.json must still hold after the app has ended: each job's id, enabled state and text.
QStringList Summary(const JobsJsonCodec::Jobs& jobs) {
    QStringList lines;
    for (const auto& job : jobs) {
        lines.append(job->Id() % u' ' % (job->IsEnabled() ? u"on "_s : u"off "_s) %
                     job->CronExpression());
    }
    return lines;
}

std::optional<QStringList> StoredSummary(const QString& dataFolder) {
    QFile file(dataFolder + u"/jobs.json"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<JobsJsonCodec::Jobs> jobs = JobsJsonCodec::Read(file.readAll());
    return jobs ? std::optional(Summary(*jobs)) : std::nullopt;
}

// Writes the jobs and answers their summary, or none when the file could not be written.
std::optional<QStringList> WriteJobs(const QString& dataFolder, Shape shape, int idleMinutes) {
    const QTime now = QTime::currentTime();
    JobsJsonCodec::Jobs jobs;
    const int every = shape.enabled > 0 ? shape.count / shape.enabled : 0;
    for (int i = 0; i < shape.count; ++i) {
        auto& job = jobs.emplace_back(std::make_unique<JobConfig>());
        job->SetName(u"Job "_s + QString::number(i + 1));
        job->SetSourcePath(u"/srv/source/"_s + QString::number(i));
        job->SetDestinationPath(u"/srv/backup/"_s + QString::number(i));
        job->SetScheduleTypeIndex(4);
        // The enabled jobs carry the mix of schedules among themselves.
        const bool enabled = every > 0 && i % every == 0;
        job->SetCronExpression(ScheduleOf(enabled ? i / every : i, now, idleMinutes));
        job->SetIsEnabled(enabled);
    }
    QDir().mkpath(dataFolder);
    QFile file(dataFolder + u"/jobs.json"_s);
    const QByteArray bytes = JobsJsonCodec::Write(jobs);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return std::nullopt;
    }
    return Summary(jobs);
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

// The app started hidden over its own data folder, with its schedule trace on standard error.
class HiddenApp {
public:
    HiddenApp() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QT_LOGGING_RULES"_s, u"quillmere.schedule.debug=true"_s);
        environment.insert(u"QUILLMERE_INSTANCE_NAME"_s,
                           u"QuillmereBench_"_s +
                               QUuid::createUuid().toString(QUuid::WithoutBraces));
        environment.insert(u"HOME"_s, _home.path());
        environment.insert(u"QUILLMERE_DATA_DIR"_s, DataFolder());
        environment.insert(u"XDG_CONFIG_HOME"_s, _home.filePath(u"config"_s));
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        _process.setProcessEnvironment(environment);
        _process.setStandardOutputFile(QProcess::nullDevice());
        _process.setReadChannel(QProcess::StandardError);
    }

    ~HiddenApp() {
        _process.kill();
        _process.waitForFinished(5000);
    }

    QString DataFolder() const { return _home.filePath(u"Data"_s); }
    QProcess& Process() { return _process; }

    bool Start(const QString& program) {
        _started.start();
        _process.start(program, {u"--hidden"_s});
        return _process.waitForStarted(10000);
    }

    qint64 ElapsedMs() const { return _started.elapsed(); }
    double ElapsedNs() const { return double(_started.nsecsElapsed()); }

    // Reads the trace until `count` jobs have a next run time or `limitMs` have passed since the
    // start; answers whether they all have one.
    bool WaitForNextRunTimes(int count, qint64 limitMs) {
        static const QRegularExpression published(u"Next run of (\\S+): \\S+"_s);
        while (_jobsShown.size() < count && _started.elapsed() < limitMs &&
               _process.state() == QProcess::Running) {
            _process.waitForReadyRead(100);
            _pending += QString::fromUtf8(_process.readAllStandardError());
            const qsizetype end = _pending.lastIndexOf(u'\n');
            for (auto match = published.globalMatch(_pending.left(end + 1)); match.hasNext();) {
                _jobsShown.insert(match.next().captured(1));
            }
            _pending.remove(0, end + 1);
        }
        return _jobsShown.size() >= count;
    }

    qsizetype JobsShown() const { return _jobsShown.size(); }

private:
    QTemporaryDir _home;
    QProcess _process;
    QElapsedTimer _started;
    QSet<QString> _jobsShown;
    QString _pending;
};

std::optional<Measurement> Measure(const QString& program, Shape shape, int idleSeconds) {
    HiddenApp app;
    if (!WriteJobs(app.DataFolder(), shape, idleSeconds / 60 + 1) || !app.Start(program)) {
        return std::nullopt;
    }
    Measurement result;
    // The start-up ends when every enabled job has its time; an empty list has nothing to wait
    // for, so its idle window begins after a settling pause.
    if (shape.enabled > 0) {
        if (!app.WaitForNextRunTimes(shape.enabled, kStartUpLimitMs)) {
            std::fprintf(stderr, "only %lld of %d jobs got a next run time\n",
                         static_cast<long long>(app.JobsShown()), shape.enabled);
            return std::nullopt;
        }
        result.startUpMs = app.ElapsedNs() / 1e6;
    }
    if (idleSeconds <= 0) {
        return result;
    }
    QThread::sleep(2);

    const double cpuBefore = CpuSeconds(app.Process().processId());
    QElapsedTimer idle;
    idle.start();
    QThread::sleep(static_cast<unsigned long>(idleSeconds));
    result.idleCpuSeconds = CpuSeconds(app.Process().processId()) - cpuBefore;
    result.idleWallSeconds = double(idle.nsecsElapsed()) / 1e9;
    return result;
}

struct Termination {
    qint64 signalAtMs = 0;
    qsizetype jobsShown = 0;
    std::optional<double> endedAfterMs;
    QString howEnded;
    bool jobsIntact = false;
};

// Starts the app over `shape` and sends it SIGTERM `delayMs` after the start.
std::optional<Termination> Terminate(const QString& program, Shape shape, qint64 delayMs) {
    HiddenApp app;
    const std::optional<QStringList> written = WriteJobs(app.DataFolder(), shape, 10);
    if (!written || !app.Start(program)) {
        return std::nullopt;
    }
    app.WaitForNextRunTimes(shape.enabled, delayMs);
    Termination result;
    result.signalAtMs = app.ElapsedMs();
    result.jobsShown = app.JobsShown();
    QElapsedTimer sinceSignal;
    if (app.Process().state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(app.Process().processId()), SIGTERM);
        sinceSignal.start();
        if (app.Process().waitForFinished(60000)) {
            result.endedAfterMs = double(sinceSignal.nsecsElapsed()) / 1e6;
        }
    }
    if (!result.endedAfterMs) {
        result.howEnded = u"still running after 60 s"_s;
    } else if (app.Process().exitStatus() == QProcess::CrashExit) {
        result.howEnded = u"by the signal (before its handler was installed)"_s;
    } else {
        result.howEnded = u"exit code "_s + QString::number(app.Process().exitCode());
    }
    result.jobsIntact = StoredSummary(app.DataFolder()) == written;
    return result;
}

void PrintIdle(const char* what, const Measurement& measurement) {
    if (measurement.startUpMs) {
        std::printf("%s: start-up to every NextRunTime %.0f ms\n", what, *measurement.startUpMs);
    }
    std::printf("%s: idle %.0f s, CPU %.3f s = %.4f%% of one core\n", what,
                measurement.idleWallSeconds, measurement.idleCpuSeconds,
                100.0 * measurement.idleCpuSeconds / measurement.idleWallSeconds);
}

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int idleSeconds = arguments.size() > 1 ? arguments.at(1).toInt() : 300;
    const QString program = arguments.size() > 2
                                ? arguments.at(2)
                                : QCoreApplication::applicationDirPath() + u"/../bin/quillmere"_s;
    const int runs = arguments.size() > 3 ? arguments.at(3).toInt() : 5;

    if (idleSeconds > 0) {
        const std::optional<Measurement> empty = Measure(program, {0, 0}, idleSeconds);
        const std::optional<Measurement> full = Measure(program, {kJobs, kJobs}, idleSeconds);
        if (!empty || !full) {
            std::fprintf(stderr, "the app could not be measured\n");
            return 1;
        }
        PrintIdle("no jobs", *empty);
        PrintIdle("1000 jobs", *full);
        // The process's CPU time is counted in clock ticks (10 ms): an idle app without jobs
        // often shows none, and a ratio against zero says nothing.
        if (empty->idleCpuSeconds > 0) {
            std::printf("idle CPU ratio, 1000 jobs / no jobs: %.2f\n",
                        full->idleCpuSeconds / empty->idleCpuSeconds);
        }
        std::printf("idle CPU of the watchers: %.1f ms per minute\n",
                    1e3 * 60 *
                        (full->idleCpuSeconds / full->idleWallSeconds -
                         empty->idleCpuSeconds / empty->idleWallSeconds));
    }

    // The two shapes alternate, so that a busy moment of the machine falls on both.
    QList<double> allEnabled;
    QList<double> tenthEnabled;
    for (int run = 0; run < runs; ++run) {
        const std::optional<Measurement> full = Measure(program, {kJobs, kJobs}, 0);
        const std::optional<Measurement> many = Measure(program, {kManyJobs, kJobs}, 0);
        if (!full || !many) {
            std::fprintf(stderr, "the app could not be measured\n");
            return 1;
        }
        allEnabled.append(*full->startUpMs);
        tenthEnabled.append(*many->startUpMs);
    }
    const double allEnabledMs = Median(allEnabled);
    const double tenthEnabledMs = Median(tenthEnabled);
    std::printf("start-up to every NextRunTime, median of %d:\n", runs);
    std::printf("  1000 jobs, all enabled: %.0f ms\n", allEnabledMs);
    std::printf("  10000 jobs, 1000 enabled: %.0f ms\n", tenthEnabledMs);
    std::printf("  ratio: %.2f (goal: under 1.5)\n", tenthEnabledMs / allEnabledMs);

    // SIGTERM from the first moment of the start-up to just after its end.
    std::printf("SIGTERM during the start-up of 10000 jobs, 1000 enabled (goal: ended within "
                "2000 ms, every job kept):\n");
    for (const double share : {0.0, 0.1, 0.25, 0.5, 0.75, 1.0, 1.1}) {
        const auto delayMs = static_cast<qint64>(share * tenthEnabledMs);
        const std::optional<Termination> ended = Terminate(program, {kManyJobs, kJobs}, delayMs);
        if (!ended) {
            std::fprintf(stderr, "the app could not be started\n");
            return 1;
        }
        std::printf(
            "  at %6lld ms (%4lld NextRunTimes shown): ", static_cast<long long>(ended->signalAtMs),
            static_cast<long long>(ended->jobsShown));
        if (ended->endedAfterMs) {
            std::printf("ended after %.0f ms, ", *ended->endedAfterMs);
        }
        std::printf("%s, jobs.json %s\n", qPrintable(ended->howEnded),
                    ended->jobsIntact ? "intact" : "CHANGED");
    }
    return 0;
}
