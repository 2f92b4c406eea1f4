/*
 * Builds the D-Bus inhibitor with both the session and the system bus connection.
 */
#include "platform/SleepInhibitor.h"

#include "platform/linux/DBusSleepInhibitor.h"

std::unique_ptr<SleepInhibitor> SleepInhibitor::ForSystem() {
    return std::make_unique<DBusSleepInhibitor>(QDBusConnection::sessionBus(),
                                                QDBusConnection::systemBus());
}
