#pragma once

#include "common/Result.h"
#include "core/async/AsyncSemaphore.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/model/ObservableObject.h"

#include <QCoroTask>
#include <QString>
#include <functional>

// The switch of auto-start at logon: shows whether the logon task starts this program, read from
// the task at every start and never stored, and registers or unregisters the task when the user
// changes it. Lives on the UI thread.
class AutoStartSwitch : public ObservableObject<AutoStartSwitch> {
    Q_OBJECT

public:
    enum class Property {
        IsAutoStartEnabled,
    };
    Q_ENUM(Property)

Q_SIGNALS:
    void PropertyChanging(AutoStartSwitch::Property property);
    void PropertyChanged(AutoStartSwitch::Property property);

public:
    // Reports the outcome of a change on the status line through `setStatusMessage`, called on
    // the UI thread while the switch lives. `clock` times the bound of the start-up check's
    // first query. `schtasks` is the program that keeps the task (see StartupRegistrar).
    AutoStartSwitch(std::function<void(const QString&)> setStatusMessage, Clock clock,
                    QString schtasks, QObject* parent = nullptr);

    bool IsAutoStartEnabled() const { return _isAutoStartEnabled; }
    // A change registers or unregisters the logon task (OnIsAutoStartEnabledChanged).
    void SetIsAutoStartEnabled(bool value);

    // The last step of the start-up: shows the task's state without registering anything.
    QCoro::Task<> InitializeAutoStartAsync();

    // The start-up check: false without a task; a task that starts another copy of the program
    // is renewed for the running one and counts as true when it then starts this program (a
    // renewal that fails is removed, see RegisterAndVerifyAsync).
    static QCoro::Task<bool> CheckAutoStartAsync(QString schtasks, Clock clock);

private:
    // Registers or unregisters after the user's change; skipped while _isInitializing is set.
    // Changes run one after the other in the order they were made. Every change is read back:
    // a schtasks that cannot be started, or a task that does not start this program after all,
    // is reported on the status line and the switch shows the task's state again.
    void OnIsAutoStartEnabledChanged(bool value);
    QCoro::Task<> ApplyAutoStartAsync(bool value);
    void ShowAutoStartState(bool value);
    // Registers the running program and reads the task back: true when it starts this program.
    // A task that starts anything else is removed again, so that an unticked switch never leaves
    // one behind. Fails as StartupRegistrar::RegisterAsync fails.
    static QCoro::Task<Result<bool>> RegisterAndVerifyAsync(QString schtasks);

    std::function<void(const QString&)> _setStatusMessage;
    Clock _clock;
    QString _schtasks;
    bool _isAutoStartEnabled = false;
    // Set only while a value read from the task is shown, so that showing it changes nothing.
    bool _isInitializing = false;
    // Changes the user made, so that a start-up check that ends after one does not undo it.
    int _autoStartChangeCount = 0;
    // Changes and checks of the logon task, one at a time.
    AsyncSemaphore _autoStartLock{1};
    // Last, so that it closes first.
    TaskScope _tasks;
};
