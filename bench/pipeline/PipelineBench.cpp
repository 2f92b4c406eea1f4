// Runs through the app's own path, timed from the call to the final status.
//
//   PipelineBench run <data-dir> <source> <destination> <runs>
//       Run Now of one job over the two folders through the controller, <runs> times; prints one
//       JSON line with the milliseconds of each run.
//   PipelineBench queue <data-dir> <count>
//       <count> jobs queued at once through the controller's ExecuteJobAsync, each running
//       "robocopy" as found on the program search; checks every status and log entry and prints
//       one JSON line with the time from the first call until each run ended, and the time of
//       <count> bare starts of the same program one after the other.
#include "core/async/Clock.h"
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/model/LogListModel.h"
#include "core/store/DataPaths.h"
#include "core/text/AppStrings.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<std::unique_ptr<MainWindowViewModel>> MakeViewModel(QString dataDirectory) {
    auto viewModel =
        std::make_unique<MainWindowViewModel>(DataPaths(dataDirectory), Clock::System());
    co_await qCoro(viewModel.get(), &MainWindowViewModel::InitializationFinished);
    co_return viewModel;
}

void Print(const QJsonObject& object) {
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QCoro::Task<int> RunNowAsync(QStringList arguments) {
    std::unique_ptr<MainWindowViewModel> viewModel = co_await MakeViewModel(arguments[0]);
    viewModel->AddJob();
    viewModel->EditingJob()->SetName(u"Bench"_s);
    viewModel->EditingJob()->SetSourcePath(arguments[1]);
    viewModel->EditingJob()->SetDestinationPath(arguments[2]);
    viewModel->EditingJob()->SetExtraOptions(u"/E"_s);
    const int runs = arguments[3].toInt();
    QJsonArray times;
    QString status;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        co_await viewModel->RunJobNow();
        times.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        status = viewModel->SelectedJob()->Status();
    }
    co_await viewModel->FlushAsync();
    Print({{u"mode"_s, u"run"_s}, {u"status"_s, status}, {u"ms"_s, times}});
    co_return 0;
}

QCoro::Task<int> QueueAsync(QStringList arguments) {
    std::unique_ptr<MainWindowViewModel> viewModel = co_await MakeViewModel(arguments[0]);
    const int count = arguments[1].toInt();
    for (int i = 0; i < count; ++i) {
        viewModel->AddJob();
        viewModel->EditingJob()->SetName(u"Job %1"_s.arg(i));
        viewModel->EditingJob()->SetSourcePath(u"/nonexistent/source/%1"_s.arg(i));
        viewModel->EditingJob()->SetDestinationPath(u"/nonexistent/destination/%1"_s.arg(i));
        viewModel->SaveJob();
    }
    std::vector<QCoro::Task<>> runs;
    std::vector<qint64> endedAt(static_cast<std::size_t>(count), 0);
    QElapsedTimer timer;
    timer.start();
    const auto track = [&timer, &endedAt](QCoro::Task<> run, int index) -> QCoro::Task<> {
        co_await std::move(run);
        endedAt[static_cast<std::size_t>(index)] = timer.nsecsElapsed();
    };
    for (int i = 0; i < count; ++i) {
        runs.push_back(track(viewModel->ExecuteJobAsync(viewModel->Jobs()->SharedAt(i), {}), i));
    }
    for (QCoro::Task<>& run : runs) {
        co_await std::move(run);
    }
    const double totalMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // Every job must have ended with robocopy's code and the three entries of a run.
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        const QString expected = u"Success Code: 1"_s;
        wrong += viewModel->Jobs()->At(i)->Status() == expected ? 0 : 1;
    }
    co_await viewModel->FlushAsync();
    const int entries = viewModel->ErrorLogs()->rowCount();

    QElapsedTimer bare;
    bare.start();
    for (int i = 0; i < count; ++i) {
        QProcess process;
        process.start(u"robocopy"_s, {u"a"_s, u"b"_s});
        process.waitForFinished(-1);
    }
    const double bareMs = static_cast<double>(bare.nsecsElapsed()) / 1e6;

    QJsonArray ends;
    for (const qint64 end : endedAt) {
        ends.append(static_cast<double>(end) / 1e6);
    }
    Print({{u"mode"_s, u"queue"_s},
           {u"count"_s, count},
           {u"wrongStatuses"_s, wrong},
           {u"logEntries"_s, entries},
           {u"totalMs"_s, totalMs},
           {u"bareTotalMs"_s, bareMs},
           {u"endsMs"_s, ends}});
    co_return wrong == 0 && entries == 3 * count ? 0 : 1;
}

QCoro::Task<> Main(QStringList arguments) {
    const QString mode = arguments.takeFirst();
    int code = 0;
    if (mode == u"run"_s) {
        code = co_await RunNowAsync(arguments);
    } else {
        code = co_await QueueAsync(arguments);
    }
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: PipelineBench run <data> <source> <destination> <runs> | "
                             "queue <data> <count>\n");
        return 2;
    }
    QTimer::singleShot(0, &application, [arguments] { Main(arguments); });
    return QCoreApplication::exec();
}
