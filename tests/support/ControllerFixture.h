#pragma once

#include "core/async/Clock.h"
#include "core/store/DataPaths.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

class JobConfig;
class LogListModel;

// The controller as the app runs it, over a temporary folder of its own: the data folder
// Path("Data"), the config folder Path("config") where the schtasks stand-in keeps the logon task,
// and the built robocopy and schtasks; it times with the test's fake clock. Made in a test's
// init() and dropped in its cleanup(), which closes the controller as the app's exit does.
class ControllerFixture {
public:
    // The start-up queries the logon task through a real process: generous for loaded and
    // sanitizer runs, and free when the start-up ends sooner.
    static constexpr int StartUpWait = 60000;

    // `clock` is the test's fake clock; `passTime` moves it on, so that the saves waiting on it
    // are written when the controller closes.
    ControllerFixture(Clock clock, std::function<void(std::chrono::milliseconds)> passTime);
    // Closes the controller and gives the process its config folder back.
    ~ControllerFixture();
    ControllerFixture(const ControllerFixture&) = delete;
    ControllerFixture& operator=(const ControllerFixture&) = delete;

    bool IsValid() const { return _root.isValid(); }
    // `name` in the temporary folder.
    QString Path(const QString& name) const { return _root.filePath(name); }
    DataPaths Paths() const { return DataPaths(Path(QStringLiteral("Data"))); }

    // The programs the controller runs from its next start on, in place of the built ones.
    void UseRobocopy(const QString& program) { _programs.Robocopy = program; }
    void UseSchtasks(const QString& program) { _programs.Schtasks = program; }
    const MainWindowViewModel::Programs& ProgramsInUse() const { return _programs; }
    // Times the controller from its next start on with `clock`, a new fake clock of the test's,
    // which `passTime` then moves on.
    void UseClock(Clock clock) { _clock = std::move(clock); }

    // Starts the controller over the data folder and waits for the end of its start-up; null
    // when it did not end in time. `beforeStartUp` sees the controller before the start-up runs.
    MainWindowViewModel* Start(std::function<void(MainWindowViewModel&)> beforeStartUp = {});
    MainWindowViewModel* ViewModel() const { return _viewModel.get(); }
    // Ends the controller as the app's exit does, once every save has been written; then
    // nothing of it runs on when the folder and the clock go.
    void Close();
    // Destroys the controller at once, without the exit's steps.
    void Discard();

    // The listed job of that name; null when none is listed.
    JobConfig* Listed(const QString& name) const;
    // The log, oldest first.
    const LogListModel& Logs() const;

private:
    QTemporaryDir _root;
    Clock _clock;
    std::function<void(std::chrono::milliseconds)> _passTime;
    MainWindowViewModel::Programs _programs;
    QByteArray _savedConfigHome;
    std::unique_ptr<MainWindowViewModel> _viewModel;
};
