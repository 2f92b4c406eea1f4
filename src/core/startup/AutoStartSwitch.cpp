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
    try {
        co_return co_await RegisterAndVerifyAsync(schtasks);
    } catch (const std::exception& error) {
        qWarning("Renewing the logon task failed: %s", error.what());
    }
    co_return false;
}

QCoro::Task<bool> AutoStartSwitch::RegisterAndVerifyAsync(QString schtasks) {
    co_await StartupRegistrar::RegisterAsync(schtasks);
    if (co_await StartupRegistrar::IsValidlyRegisteredAsync(schtasks)) {
        co_return true;
    }
    try {
        co_await StartupRegistrar::UnregisterAsync(schtasks);
    } catch (const std::exception& error) {
        qWarning("Removing a logon task that does not start this program failed: %s", error.what());
    }
    co_return false;
}

QCoro::Task<> AutoStartSwitch::InitializeAutoStartAsync() {
    const int changeCount = _autoStartChangeCount;
    const AsyncSemaphore::Releaser releaser =
        co_await _tasks.Guard(_autoStartLock.LockAsync(_tasks.Token()));
    const bool isEnabled = co_await _tasks.Guard(CheckAutoStartAsync(_schtasks, _clock));
    if (_autoStartChangeCount == changeCount) {
        ShowAutoStartState(isEnabled);
    }
}

void AutoStartSwitch::ShowAutoStartState(bool value) {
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
    std::optional<bool> isRegistered;
    try {
        if (value) {
            isRegistered = co_await _tasks.Guard(RegisterAndVerifyAsync(_schtasks));
        } else {
            co_await _tasks.Guard(StartupRegistrar::UnregisterAsync(_schtasks));
        }
    } catch (const ScopeClosedError&) {
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The switch shows what the scheduler holds now, whatever the change itself reported.
    if (!isRegistered) {
        isRegistered = co_await _tasks.Guard(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks));
    }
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
    ShowAutoStartState(*isRegistered);
}
