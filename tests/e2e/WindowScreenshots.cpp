// Builds the real main window on the X display it is given, fills it with a job, a log and an
// ntfy topic, and writes a screenshot of each tab: <out>/<language>-jobs.png (and
// -jobs-buttons.png, scrolled to the editor's buttons), -logs.png, -settings.png and
// -settings-qr.png. Exits 0 once all are written, 1 on any failure.

#include "app/DarkTheme.h"
#include "app/Program.h"
#include "core/async/Clock.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/JobListModel.h"
#include "core/store/DataPaths.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/GeneralSettingsTab.h"
#include "ui/widgets/JobEditor.h"
#include "ui/widgets/JobSettingsTab.h"
#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {
// Polls the condition every 20 ms and gives up after 15 seconds. qWait runs the event loop between
// checks, so the queued signals and asynchronous work being waited for can make progress, which a
// plain sleep would prevent. The condition is tested before the clock, so one that already holds
// returns true at once.
bool WaitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 15000) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// Puts the sample data in through the view model's own calls, which main makes only after
// initialization has finished. One job is edited and saved, the second stays as AddJob left it.
void Fill(MainWindowViewModel& viewModel) {
    viewModel.AddJob();
    JobConfig* editing = viewModel.EditingJob();
    editing->SetName(u"Nightly photos to the NAS with a rather long name"_s);
    editing->SetSourcePath(u"/home/user/Pictures"_s);
    editing->SetDestinationPath(u"/mnt/nas/backup/Pictures"_s);
    editing->SetScheduleTypeIndex(2);
    editing->SetScheduleHour(3);
    editing->SetScheduleMinute(5);
    editing->SetIsEnabled(true);
    viewModel.SaveJob();
    // A fixed date keeps the picture from changing with the day it is taken; 03:05 agrees with the
    // schedule hour 3 and minute 5 set above.
    viewModel.SelectedJob()->SetNextRunTime(QDateTime(QDate(2026, 12, 21), QTime(3, 5)));
    viewModel.AddJob();
    // The log lines below take their job name from this selection.
    viewModel.SetSelectedJob(viewModel.Jobs()->At(0));

    const QString job = viewModel.SelectedJob()->Name();
    // The message texts come from AppStrings rather than literals, so they appear in the language
    // under test.
    viewModel.AddLog(
        job, u"-"_s,
        CompositeFormat::Format(AppStrings::LogBackupStarted(), {AppStrings::TriggerManual()}),
        ErrorLogItem::LogTypeInfo());
    viewModel.AddLog(job, u"/home/user/Pictures/2024/locked.jpg"_s,
                     u"ERROR 32 (0x00000020) Copying File\r\nThe process cannot access the file "
                     u"because it is being used by another process."_s,
                     ErrorLogItem::LogTypeError());
    viewModel.AddLog(job, u"-"_s,
                     CompositeFormat::Format(AppStrings::LogBackupFinished(),
                                             {AppStrings::TriggerManual(), u"1"_s}),
                     ErrorLogItem::LogTypeSuccess());
    // Set last; main then waits until the view model has a QR image before it takes the first
    // picture.
    viewModel.SetRawNtfyTopic(u"Quillmere_5f0c6a2e-8d1b-4c7e-9a3f-2b6d8e1f4a70"_s);
}
} // namespace

int main(int argc, char* argv[]) {
    // Set before the application, the view model and the window exist, so whatever reads the
    // default locale while being built already gets this one.
    QLocale::setDefault(AppStrings::UiCultureFromEnvironment());
    QApplication application(argc, argv);
    Program::ConfigureApplication(application);
    DarkTheme::Apply(application);
    const QStringList arguments = QCoreApplication::arguments();
    // Qt has already taken out the options it recognises, such as -platform, so three means
    // program name, folder and language.
    if (arguments.size() != 3) {
        std::fputs("usage: WindowScreenshots <folder> <language>\n", stderr);
        return 1;
    }
    const QDir out(arguments.at(1));
    // Used in the file names and nowhere else. The locale was set from the environment above, so
    // the caller has to make the two agree.
    const QString language = arguments.at(2);
    // Declared before the view model, so the folder is removed only after the view model that was
    // given its path is gone.
    QTemporaryDir data;

    MainWindowViewModel viewModel(DataPaths(data.path()), Clock::System());
    MainWindow window;
    window.SetDataContext(&viewModel);
    bool isInitialized = false;
    // Connected before the window is shown, so an initialization that ends while the waits below
    // run the event loop is not missed.
    QObject::connect(&viewModel, &MainWindowViewModel::InitializationFinished, &window,
                     [&isInitialized] { isInitialized = true; });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !WaitFor([&] { return isInitialized; })) {
        std::fputs("the window or the data did not come up\n", stderr);
        return 1;
    }
    Fill(viewModel);
    if (!WaitFor([&] { return !viewModel.NtfyWebLinkQrCodeImage().isNull(); })) {
        std::fputs("no QR codes\n", stderr);
        return 1;
    }

    // The settings tab is shown from its top, then scrolled down to its QR codes.
    const QList<std::pair<int, QString>> tabs = {{0, u"jobs"_s},
                                                 {0, u"jobs-buttons"_s},
                                                 {1, u"logs"_s},
                                                 {2, u"settings"_s},
                                                 {2, u"settings-qr"_s}};
    // Tabs 0 and 2 come twice, first as they open and then scrolled. The order matters, since
    // nothing here scrolls back up.
    for (const auto& [index, name] : tabs) {
        window.Tabs()->setCurrentIndex(index);
        if (name == u"jobs-buttons") {
            QScrollArea* editor = window.JobTab()->EditorArea();
            editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
        }
        if (name == u"settings-qr") {
            QWidget* panel = window.SettingsTab()->QrPanel();
            // Climbs from the panel to the nearest enclosing scroll area, past the widgets between
            // them. If there is none, the loop ends at the top-level widget and the picture is
            // taken unscrolled.
            for (QWidget* ancestor = panel; ancestor; ancestor = ancestor->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
                    scroll->ensureWidgetVisible(panel);
                    break;
                }
            }
        }
        // Lets the tab change and the scrolling be painted and reach the display, because the grab
        // below reads the window from the screen and not from the widgets.
        QTest::qWait(400);
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        const QString path = out.filePath(language + u'-' + name + u".png"_s);
        // The .png ending selects the format, so "en" and "logs" give en-logs.png. The folder must
        // exist beforehand, as neither QDir nor save creates it. A failure stops the run but
        // leaves the pictures already written.
        if (shot.isNull() || !shot.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
