/*
 * Runs a MainWindowViewModel over a temporary folder, with the config folder redirected through
 * XDG_CONFIG_HOME and the robocopy and schtasks programs swapped for built ones where they exist.
 * Start creates the controller and waits for its start-up; Close flushes its saves while moving
 * the fake clock on, then destroys it, and the destructor does the same before restoring the
 * variable. The lookups read the live controller, so they need a Start before them.
 */
#include "support/ControllerFixture.h"

#include "core/model/JobListModel.h"
#include "core/model/LogListModel.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Writing every pending save at the end: a few rounds of the fake clock's second, each free
// when the saves are done sooner.
constexpr int CloseWait = 60000;

// The stand-ins built beside the app, where there are (they are built for Linux); else the
// system's programs, by name, as the app finds them.
MainWindowViewModel::Programs BuiltPrograms() {
    MainWindowViewModel::Programs programs = MainWindowViewModel::Programs::ByName();
    // Each program is replaced on its own, so one without a built file keeps its plain name.
    for (QString* program : {&programs.Robocopy, &programs.Schtasks}) {
        const QString built = QDir(QStringLiteral(QUILLMERE_BIN_DIR)).filePath(*program);
        if (QFileInfo::exists(built)) {
            *program = built;
        }
    }
    return programs;
}
} // namespace

ControllerFixture::ControllerFixture(Clock clock,
                                     std::function<void(std::chrono::milliseconds)> passTime)
    : _clock(clock)
    , _passTime(std::move(passTime))
    , _programs(BuiltPrograms())
    , _savedConfigHome(qgetenv("XDG_CONFIG_HOME")) {
    // Set before a controller can exist, so that the controller and the processes it starts see
    // the temporary folder.
    qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("config")).toUtf8());
}

ControllerFixture::~ControllerFixture() {
    Close();
    qputenv("XDG_CONFIG_HOME", _savedConfigHome);
}

MainWindowViewModel*
ControllerFixture::Start(std::function<void(MainWindowViewModel&)> beforeStartUp) {
    _viewModel = std::make_unique<MainWindowViewModel>(Paths(), _clock, _programs);
    if (beforeStartUp) {
        beforeStartUp(*_viewModel);
    }
    // The wait counts only a signal emitted while it runs the event loop. After a timeout the
    // caller gets null, but the controller stays in _viewModel until Close, Discard or the next
    // Start.
    QSignalSpy finished(_viewModel.get(), &MainWindowViewModel::InitializationFinished);
    return finished.wait(StartUpWait) ? _viewModel.get() : nullptr;
}

void ControllerFixture::Close() {
    if (!_viewModel) {
        return;
    }
    TaskProbe<> flushed(_viewModel->FlushAsync());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The condition is evaluated again and again, and each time one fake second passes, so
            // saves waiting on the clock fall due. Without this the flush could wait for a time
            // that never comes.
            _passTime(1s);
            return flushed.IsDone();
        }(),
        CloseWait);
    _viewModel.reset();
    // Delivers what is still queued while the folder and the clock exist.
    QCoreApplication::sendPostedEvents();
}

void ControllerFixture::Discard() {
    _viewModel.reset();
    QCoreApplication::sendPostedEvents();
}

JobConfig* ControllerFixture::Listed(const QString& name) const {
    const JobListModel& jobs = *_viewModel->Jobs();
    for (int row = 0; row < jobs.Count(); ++row) {
        if (jobs.At(row)->Name() == name) {
            return jobs.At(row);
        }
    }
    return nullptr;
}

const LogListModel& ControllerFixture::Logs() const {
    // Goes beneath the sorting proxy to the source model, whose rows keep their own order whatever
    // sorting the view uses.
    const auto* sorted = qobject_cast<const QSortFilterProxyModel*>(_viewModel->ErrorLogs());
    return *qobject_cast<const LogListModel*>(sorted->sourceModel());
}
