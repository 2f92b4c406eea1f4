#pragma once

#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QString>

// Blocks automatic suspend through the desktop portal's Inhibit (the Suspend flag) when the
// session bus offers it, else through a logind "idle" lock in "block" mode on the system bus.
// The idle lock stops only the automatic idle action: unlike a "sleep" lock it leaves a user's
// own suspend request alone, and the display may still blank.
class DBusSleepInhibitor : public SleepInhibitor {
public:
    enum class Holder { None, Portal, Logind };

    static constexpr unsigned PortalSuspendFlag = 4;

    DBusSleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus);
    // Gives up what it holds.
    ~DBusSleepInhibitor() override;

    bool Acquire() override;
    void Release() override;

    Holder Held() const { return _holder; }

private:
    bool AcquireFromPortal(QString& failure);
    bool AcquireFromLogind(QString& failure);

    QDBusConnection _sessionBus;
    QDBusConnection _systemBus;
    Holder _holder = Holder::None;
    QDBusObjectPath _portalRequest;
    // logind holds the lock until this descriptor is closed.
    QDBusUnixFileDescriptor _logindLock;
    bool _reportedUnavailable = false;
};
