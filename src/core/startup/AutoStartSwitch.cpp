/*
 * Keeps a switch in step with the logon task. A user's change goes through SetIsAutoStartEnabled
 * to a coroutine that registers or unregisters and makes sure the result is read back; the
 * start-up check reads the task, renews it if it is not valid, and shows what it found. Both hold
 * the same lock, so their steps do not interleave. _isInitializing separates showing a state from
 * asking for one, and _autoStartChangeCount lets a late check give way to the user.
 */
#include "core/startup/AutoStartSwitch.h"

#include "core/startup/StartupRegistrar.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

#include <exception>
#include <optional>

AutoStartSwitch::AutoStartSwitch(std::function<void(const QString&)> setStatusMessage, Clock clock,
                                 QString schtasks, QObject* parent)
    : ObservableObject(parent)
    , _setStatusMessage(std::move(setStatusMessage))
    , _clock(clock)
    , _schtasks(std::move(schtasks)) {}

void AutoStartSwitch::SetIsAutoStartEnabled(bool value) {
    if (SetProperty(_isAutoStartEnabled, value, Property::IsAutoStartEnabled)) {
        OnIsAutoStartEnabledChanged(value);
    }
}

QCoro::Task<bool> AutoStartSwitch::CheckAutoStartAsync(QString schtasks, Clock clock) {
    if (!co_await StartupRegistrar::IsRegisteredAsync(schtasks, clock)) {
        co_return false;
    }
    if (co_await StartupRegistrar::IsValidlyRegisteredAsync(schtasks)) {
        co_return true;
    }
    // A failed renewal is only logged and counts as off, as the return type has no room for an
    // error.
    const Result<bool> renewed = co_await RegisterAndVerifyAsync(schtasks);
    if (!renewed) {
        qWarning("Renewing the logon task failed: %ls", qUtf16Printable(renewed.Error()));
        co_return false;
    }
    co_return renewed.Value();
}

// Has three outcomes: a Failure when registering itself fails, true when the task read back is
// valid, and false when it is not, whether or not its removal then succeeds.
QCoro::Task<Result<bool>> AutoStartSwitch::RegisterAndVerifyAsync(QString schtasks) {
    const Result<> registered = co_await StartupRegistrar::RegisterAsync(schtasks);
    if (!registered) {
        co_return Failure{registered.Error()};
    }
    if (co_await StartupRegistrar::IsValidlyRegisteredAsync(schtasks)) {
        co_return true;
    }
    const Result<> removed = co_await StartupRegistrar::UnregisterAsync(schtasks);
    if (!removed) {
        qWarning("Removing a logon task that does not start this program failed: %ls",
                 qUtf16Printable(removed.Error()));
    }
    co_return false;
}

QCoro::Task<> AutoStartSwitch::InitializeAutoStartAsync() {
    // Read before the first wait. If the count is 0 here and the user flips the switch while the
    // check waits or runs, it is 1 afterwards and the check's result is dropped.
    const int changeCount = _autoStartChangeCount;
    const AsyncSemaphore::Releaser releaser =
        co_await _tasks.Guard(_autoStartLock.LockAsync(_tasks.Token()));
    const bool isEnabled = co_await _tasks.Guard(CheckAutoStartAsync(_schtasks, _clock));
    if (_autoStartChangeCount == changeCount) {
        ShowAutoStartState(isEnabled);
    }
}

void AutoStartSwitch::ShowAutoStartState(bool value) {
    // Works because the setter calls the change handler before it returns, while the flag is still
    // set.
    _isInitializing = true;
    SetIsAutoStartEnabled(value);
    _isInitializing = false;
}

void AutoStartSwitch::OnIsAutoStartEnabledChanged(bool value) {
    if (_isInitializing) {
        return;
    }
    ++_autoStartChangeCount;
    _tasks.Start(ApplyAutoStartAsync(value), "Changing auto-start");
}

QCoro::Task<> AutoStartSwitch::ApplyAutoStartAsync(bool value) {
    const AsyncSemaphore::Releaser releaser =
        co_await _tasks.Guard(_autoStartLock.LockAsync(_tasks.Token()));
    QString failure;
    // Stays empty until the task has been read back, which of the two changes only registering
    // does by itself.
    std::optional<bool> isRegistered;
    try {
        if (value) {
            const Result<bool> registered =
                co_await _tasks.Guard(RegisterAndVerifyAsync(_schtasks));
            if (registered) {
                isRegistered = registered.Value();
            } else {
                failure = registered.Error();
            }
        } else {
            const Result<> removed =
                co_await _tasks.Guard(StartupRegistrar::UnregisterAsync(_schtasks));
            failure = removed.Error();
        }
    } catch (const ScopeClosedError&) {
        // Passed on so that closing the scope ends the coroutine here instead of being reported as
        // a failed change.
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The switch shows what the scheduler holds now, whatever the change itself reported.
    if (!isRegistered) {
        isRegistered = co_await _tasks.Guard(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks));
    }
    // Catches a change that gave no error but had no effect: after switching off, value is false,
    // and a task still read as valid makes *isRegistered true.
    if (failure.isEmpty() && *isRegistered != value) {
        failure = value ? AppStrings::ErrAutoStartNotThisProgram()
                        : AppStrings::ErrAutoStartStillRegistered();
    }
    if (failure.isEmpty()) {
        _setStatusMessage(value ? AppStrings::StatusAutoStartEnabled()
                                : AppStrings::StatusAutoStartDisabled());
        co_return;
    }
    _setStatusMessage(CompositeFormat::Format(AppStrings::StatusAutoStartFailed(), {failure}));
    // After a failed switch-on that left no valid task, this turns the switch off again without
    // starting another change.
    ShowAutoStartState(*isRegistered);
}
