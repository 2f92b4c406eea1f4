// The cost of drawing one screen of the log grid scrolled into a full log of 100,000 entries,
// the work behind every step of scrolling.

#include "bench/log/LogSampleData.h"
#include "core/async/Clock.h"
#include "core/model/AppSettings.h"
#include "core/store/DataPaths.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/LogTab.h"
#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
// Members are destroyed in reverse order: the window goes while the view model it shows still
// exists, and the folder is removed last.
struct Window {
    QTemporaryDir data;
    std::unique_ptr<MainWindowViewModel> viewModel;
    std::unique_ptr<MainWindow> window;
};

// Fills a temporary folder with settings and a log, then lets the view model load them from disk.
// Returns null if either file cannot be written.
std::unique_ptr<Window> OpenWithFullLog(int entries) {
    auto opened = std::make_unique<Window>();
    AppSettings settings;
    settings.SetMaxLogCount(entries);
    QFile settingsFile(DataPaths(opened->data.path()).SettingsFile());
    if (!settingsFile.open(QIODevice::WriteOnly) ||
        settingsFile.write(SettingsJsonCodec::Write(settings)) < 0) {
        return nullptr;
    }
    // Closing flushes the buffered bytes, so the view model reads a complete file; the object
    // itself lives until the function returns.
    settingsFile.close();
    QFile logs(DataPaths(opened->data.path()).LogsFile());
    if (!logs.open(QIODevice::WriteOnly) ||
        logs.write(LogsJsonCodec::Write(LogSampleData::Make(0, entries))) < 0) {
        return nullptr;
    }
    logs.close();
    opened->viewModel =
        std::make_unique<MainWindowViewModel>(DataPaths(opened->data.path()), Clock::System());
    // Loading finishes through the event loop, so a nested one runs until the signal. The
    // connection must be in place before exec, or the wait would not end.
    QEventLoop loaded;
    QObject::connect(opened->viewModel.get(), &MainWindowViewModel::InitializationFinished, &loaded,
                     &QEventLoop::quit);
    loaded.exec();
    opened->window = std::make_unique<MainWindow>();
    opened->window->SetDataContext(opened->viewModel.get());
    opened->window->Tabs()->setCurrentIndex(1);
    opened->window->show();
    // Lets the shown window handle its pending events, layout included, before the caller sizes
    // its image from the viewport.
    QCoreApplication::processEvents();
    return opened;
}

// The library may call this function several times while it settles the iteration count, and each
// call builds the window and log anew, outside the timed loop.
void PaintOneScreenOfLogRows(benchmark::State& state) {
    const std::unique_ptr<Window> opened = OpenWithFullLog(100000);
    if (!opened) {
        state.SkipWithError("could not write the log");
        return;
    }
    QTableView* grid = opened->window->LogsTab()->Grid();
    QScrollBar* scroll = grid->verticalScrollBar();
    QWidget* viewport = grid->viewport();
    QImage target(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    // Steps of 997 wrap at maximum + 1, which keeps the last position reachable and the divisor
    // above zero. With a maximum of 99,960, step 101 gives 100,697 % 99,961 = 736.
    int step = 0;
    for (auto _ : state) {
        // A different screen each time, as when the user scrolls through the log.
        scroll->setValue((step++ * 997) % (scroll->maximum() + 1));
        QPainter painter(&target);
        viewport->render(&painter);
    }
    state.counters["rows"] = static_cast<double>(grid->model()->rowCount());
    // Integer division counts whole rows only: a height of 610 with rows of 24 gives 25.
    state.counters["visible_rows"] =
        static_cast<double>(viewport->height() / grid->verticalHeader()->defaultSectionSize());
}
BENCHMARK(PaintOneScreenOfLogRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

// Widgets need a QApplication, so it is created before any benchmark runs. It also takes Qt's own
// options out of argv before the library parses the rest.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
