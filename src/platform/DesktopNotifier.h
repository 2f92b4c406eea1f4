#pragma once

#include <QString>
#include <memory>

class QSystemTrayIcon;

// Short notices that the desktop shows outside the app's window. Used on the UI thread; Show
// never waits for the desktop, and a notice the desktop cannot show is dropped (said once on the
// debug trace).
class DesktopNotifier {
public:
    // How the notice is marked where the desktop shows a difference.
    enum class Kind { Information, Warning };

    virtual ~DesktopNotifier();

    virtual void Show(const QString& title, const QString& body, Kind kind) = 0;

    // Linux: the notification service of the session bus (org.freedesktop.Notifications).
    // Windows: the balloon of `tray`, the app's tray icon, which must outlive the notifier.
    static std::unique_ptr<DesktopNotifier> ForSystem(QSystemTrayIcon* tray);
};
