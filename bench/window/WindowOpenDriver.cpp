// Opens the main window over a data folder the way the app does, and reports as one JSON line
// the time from the start of main until the window has painted with the jobs and settings
// loaded (the log loads meanwhile), until its log tab has painted with the log loaded, and the
// process's peak memory. `generate <folder> <jobs> <log entries>` writes such a folder.

#include "bench/log/LogSampleData.h"
#include "core/async/Clock.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/LogTab.h"
#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {
qint64 PeakKilobytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return -1;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int Generate(const QString& folder, int jobCount, int logCount) {
    QDir().mkpath(folder);
    const DataPaths paths(folder);
    JobsJsonCodec::Jobs jobs;
    for (int i = 0; i < jobCount; ++i) {
        auto job = std::make_unique<JobConfig>();
        job->SetId(JobConfig::NewId());
        job->SetName(u"Job %1"_s.arg(i + 1));
        job->SetSourcePath(u"/data/source/%1"_s.arg(i));
        job->SetDestinationPath(u"/backup/destination/%1"_s.arg(i));
        job->SetScheduleTypeIndex(i % 4);
        jobs.push_back(std::move(job));
    }
    // The largest cap the settings offer, so that the whole log is kept.
    AppSettings settings;
    settings.SetMaxLogCount(100000);
    if (!Write(paths.JobsFile(), JobsJsonCodec::Write(jobs)) ||
        !Write(paths.SettingsFile(), SettingsJsonCodec::Write(settings)) ||
        (logCount > 0 &&
         !Write(paths.LogsFile(), LogsJsonCodec::Write(LogSampleData::Make(0, logCount))))) {
        std::fputs("could not write the data folder\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5 && arguments.at(1) == u"generate") {
        return Generate(arguments.at(2), arguments.at(3).toInt(), arguments.at(4).toInt());
    }
    if (arguments.size() != 2) {
        std::fputs("usage: WindowOpenDriver <data folder> | generate <folder> <jobs> <logs>\n",
                   stderr);
        return 2;
    }

    MainWindowViewModel viewModel(DataPaths(arguments.at(1)), Clock::System());
    MainWindow window;
    window.SetDataContext(&viewModel);
    const auto elapsedMs = [&sinceStart] {
        return static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;
    };
    double loaded = 0;
    double painted = 0;
    // Once the jobs and settings are in, the window paints all of itself, as it would on the
    // next frame; the log may still be loading then.
    QObject::connect(&viewModel, &MainWindowViewModel::DataLoaded, &window,
                     [&window, &elapsedMs, &loaded, &painted] {
                         loaded = elapsedMs();
                         window.repaint();
                         painted = elapsedMs();
                     });
    // Once the log is in, too, its tab paints with the newest entries.
    QObject::connect(&viewModel, &MainWindowViewModel::InitializationFinished, &window,
                     [&window, &elapsedMs, &loaded, &painted] {
                         window.Tabs()->setCurrentWidget(window.LogsTab());
                         window.repaint();
                         std::printf(
                             "{\"loaded_ms\": %.1f, \"paint_ms\": %.1f, \"first_paint_ms\": %.1f, "
                             "\"log_filled_ms\": %.1f, \"peak_kb\": %lld}\n",
                             loaded, painted - loaded, painted, elapsedMs(), PeakKilobytes());
                         // exit, not quit: quit asks the windows first, and this one only hides.
                         QCoreApplication::exit(0);
                     });
    window.show();
    return QApplication::exec();
}
