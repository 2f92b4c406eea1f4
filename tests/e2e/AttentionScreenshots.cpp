// Starts the real app (window, controller and tray icon) on the X display it is given, over a data
// folder whose jobs need attention, and writes: <out>/<language>-attention-jobs.png (the job
// list with a failed, an overdue and an unusable job), -tray-tooltip.png (the tray icon's
// tooltip naming them, shown by resting the pointer on the icon), -job-tooltip.png (a job's
// tooltip in the list) and -progress.png (a run measured against its previous run: the bar
// determinate, part-way). The run's robocopy is a script that prints file lines, pauses, prints
// more and waits. Exits 0 once all are written, 1 on any failure.

#include "app/App.h"
#include "app/DarkTheme.h"
#include "app/Program.h"
#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/RunsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "platform/ProgramSearch.h"
#include "ui/viewmodel/Command.h"
#include "ui/viewmodel/JobHealthMonitor.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/JobSettingsTab.h"
#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Prints 40 file lines at once, and a second later 5 more (the second report of progress comes
// with the first of them), then waits while "hold" exists in the source folder.
constexpr char SlowRobocopy[] = R"sh(#!/bin/sh
src="$1"
i=1
while [ $i -le 45 ]; do
    printf '\t    New File  \t\t  2.4 m\t%s/IMG_%04d.jpg\n' "$src" $i
    [ $i -eq 40 ] && sleep 1.2
    i=$((i+1))
done
while [ -e "$src/hold" ]; do sleep 0.05; done
exit 1
)sh";

bool WaitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The daily cron text of the local time of day of `moment`.
QString DailyAt(const QDateTime& moment) {
    return u"%1 %2 * * *"_s.arg(moment.time().minute()).arg(moment.time().hour());
}

std::unique_ptr<JobConfig> MakeJob(const QString& name, const QString& cron, const QString& status,
                                   const QString& source) {
    auto job = std::make_unique<JobConfig>();
    job->SetName(name);
    job->SetSourcePath(source);
    job->SetDestinationPath(u"/mnt/nas/backup/"_s + QDir(source).dirName());
    job->SetScheduleTypeIndex(4);
    job->SetCronExpression(cron);
    job->SetIsEnabled(true);
    job->SetStatus(status);
    return job;
}

// Four jobs, three of which need attention, with their stored runs; times relative to now, so
// that no occurrence falls due while the pictures are taken.
bool StoreData(const DataPaths& paths, const QString& projectsSource) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime twoHoursAgo = now.addSecs(-2 * 3600);
    const QDateTime threeHoursAgo = now.addSecs(-3 * 3600);
    const QDateTime inSixHours = now.addSecs(6 * 3600);

    JobsJsonCodec::Jobs jobs;
    jobs.push_back(
        MakeJob(u"Photos to the NAS"_s, DailyAt(twoHoursAgo),
                CompositeFormat::Format(AppStrings::StatusJobCompletedError(), {u"16"_s}),
                u"/home/user/Pictures"_s));
    jobs.back()->SetLastRun(twoHoursAgo.addSecs(300));
    // Its occurrence three hours ago passed without a run: the app was closed.
    jobs.push_back(
        MakeJob(u"Music library"_s, DailyAt(threeHoursAgo),
                CompositeFormat::Format(AppStrings::StatusJobCompletedSuccess(), {u"1"_s}),
                u"/home/user/Music"_s));
    jobs.back()->SetLastRun(threeHoursAgo.addDays(-1).addSecs(300));
    jobs.push_back(MakeJob(u"Documents on 30 February"_s, u"0 0 30 2 *"_s,
                           AppStrings::StatusJobWaiting(), u"/home/user/Documents"_s));
    jobs.push_back(
        MakeJob(u"Projects"_s, DailyAt(inSixHours),
                CompositeFormat::Format(AppStrings::StatusJobCompletedSuccess(), {u"1"_s}),
                projectsSource));
    jobs.back()->SetLastRun(inSixHours.addDays(-1).addSecs(1200));

    RunResult projects;
    projects.Copied = RunResult::CopiedFiles{.New = 96, .Newer = 4};
    projects.CopiedBytes = qint64(245) * 1024 * 1024;
    projects.ExtraFiles = 0;
    projects.ExtraFolders = 0;
    projects.FailedEntries = 0;
    projects.CountedLines = 100;
    projects.Duration = 20min;
    RunResult photos;
    photos.Copied = RunResult::CopiedFiles{.New = 12};
    photos.CopiedBytes = qint64(31) * 1024 * 1024;
    photos.FailedEntries = 3;
    photos.CountedLines = 15;
    photos.Duration = 42s;
    const QList<RunRecord> runs{
        {.JobId = jobs[0]->Id(), .Result = photos, .ExitCode = 16, .EndTime = *jobs[0]->LastRun()},
        {.JobId = jobs[1]->Id(), .Result = {}, .ExitCode = 1, .EndTime = *jobs[1]->LastRun()},
        {.JobId = jobs[3]->Id(), .Result = projects, .ExitCode = 1, .EndTime = *jobs[3]->LastRun()},
    };
    AppSettings settings;
    settings.SetPreventSleepAlways(false);
    // Nothing reaches the desktop of whoever runs the tests.
    settings.SetDesktopNotificationModeIndex(
        static_cast<int>(AppSettings::DesktopNotificationMode::Off));
    return QDir().mkpath(paths.DataDirectory()) &&
           WriteFile(paths.JobsFile(), JobsJsonCodec::Write(jobs)) &&
           WriteFile(paths.RunsFile(), RunsJsonCodec::Write(runs)) &&
           WriteFile(paths.SettingsFile(), SettingsJsonCodec::Write(settings));
}

bool Save(const QPixmap& shot, const QString& path) {
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The visible tooltip label, if any.
QWidget* ShownToolTip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Rests the pointer on `point` (global) until a tooltip shows; then the screen around `anchor`
// and the tooltip.
QPixmap HoverAndShoot(QScreen* screen, QPoint point, QRect anchor) {
    QToolTip::hideText();
    QCursor::setPos(screen, point + QPoint(0, 1));
    QTest::qWait(50);
    QCursor::setPos(screen, point);
    if (!WaitFor([] { return ShownToolTip() != nullptr; })) {
        return {};
    }
    QTest::qWait(300);
    const QRect tip = ShownToolTip()->geometry();
    const QRect area = anchor.united(tip).adjusted(-24, -24, 24, 24) & screen->geometry();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

} // namespace

int main(int argc, char* argv[]) {
    QLocale::setDefault(AppStrings::UiCultureFromEnvironment());
    QApplication application(argc, argv);
    Program::ConfigureApplication(application);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: AttentionScreenshots <folder> <language>\n", stderr);
        return 1;
    }
    const QDir out(arguments.at(1));
    const QString language = arguments.at(2);
    QTemporaryDir root;
    const QString projects = root.filePath(u"Projects"_s);
    const QString bin = root.filePath(u"bin"_s);
    const QString robocopy = bin + u"/robocopy"_s;
    const DataPaths paths(root.filePath(u"Data"_s));
    if (!QDir().mkpath(projects) || !QDir().mkpath(bin) || !WriteFile(robocopy, SlowRobocopy) ||
        !QFile::setPermissions(robocopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !WriteFile(projects + u"/hold"_s, {}) || !StoreData(paths, projects)) {
        std::fputs("the data folder could not be prepared\n", stderr);
        return 1;
    }
    ProgramSearch::PutFirstOnPath(bin);
    qputenv(DataPaths::DataDirectoryVariable, paths.DataDirectory().toLocal8Bit());

    App app;
    app.OnFrameworkInitializationCompleted({u"quillmere"_s});
    MainWindow* window = app.Window();
    MainWindowViewModel* viewModel = app.ViewModel();
    if (!QTest::qWaitForWindowExposed(window) ||
        !WaitFor([&] { return viewModel->Health()->Attention().size() == 3; }) ||
        !WaitFor([&] { return app.TrayIcon()->geometry().isValid(); })) {
        std::fputs("the window, the jobs' health or the tray icon did not come up\n", stderr);
        return 1;
    }
    QScreen* screen = window->screen();
    viewModel->SetSelectedJob(viewModel->Jobs()->At(3));
    window->Tabs()->setCurrentIndex(0);
    QTest::qWait(400);
    if (!Save(screen->grabWindow(window->winId()),
              out.filePath(language + u"-attention-jobs.png"_s))) {
        return 1;
    }

    const QRect tray = app.TrayIcon()->geometry();
    if (!Save(HoverAndShoot(screen, tray.center(), tray),
              out.filePath(language + u"-tray-tooltip.png"_s))) {
        return 1;
    }

    QListView* list = window->JobTab()->JobList();
    const QRect item = list->visualRect(viewModel->Jobs()->index(0));
    const QRect itemOnScreen(list->viewport()->mapToGlobal(item.topLeft()), item.size());
    if (!Save(HoverAndShoot(screen, itemOnScreen.center(), itemOnScreen),
              out.filePath(language + u"-job-tooltip.png"_s))) {
        return 1;
    }
    QToolTip::hideText();
    QCursor::setPos(screen, screen->geometry().bottomRight() - QPoint(300, 300));

    viewModel->RunJobNowCommand()->Execute();
    if (!WaitFor([&] { return viewModel->CurrentProgress() >= 41; })) {
        std::fputs("the run's progress did not come\n", stderr);
        return 1;
    }
    QTest::qWait(400);
    if (!Save(screen->grabWindow(window->winId()), out.filePath(language + u"-progress.png"_s))) {
        return 1;
    }

    QSignalSpy shutdown(&app, &App::ShutdownRequested);
    app.TrayIcon_Exit_Click();
    return shutdown.wait(30000) ? 0 : 1;
}
