/*
 * Linux notices go over the session bus, so the tray icon is ignored.
 */
#include "platform/DesktopNotifier.h"

#include "platform/linux/DBusDesktopNotifier.h"

std::unique_ptr<DesktopNotifier> DesktopNotifier::ForSystem(QSystemTrayIcon*) {
    return std::make_unique<DBusDesktopNotifier>(QDBusConnection::sessionBus());
}
