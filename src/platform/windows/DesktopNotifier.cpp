/*
 * Shows notifications through the tray icon, which the caller keeps owning. A message is dropped
 * silently when the icon is hidden or already destroyed.
 */
#include "platform/DesktopNotifier.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace {
// The shell's balloon (a toast on current Windows) from the app's tray icon.
class TrayBalloonNotifier : public DesktopNotifier {
public:
    explicit TrayBalloonNotifier(QSystemTrayIcon* tray)
        : _tray(tray) {}

    void Show(const QString& title, const QString& body, Kind kind) override {
        if (_tray && _tray->isVisible()) {
            _tray->showMessage(title, body,
                               kind == Kind::Warning ? QSystemTrayIcon::Warning
                                                     : QSystemTrayIcon::Information);
        }
    }

private:
    // Becomes null by itself when the icon is deleted, so Show can test it even if the notifier
    // outlives the icon.
    QPointer<QSystemTrayIcon> _tray;
};
} // namespace

std::unique_ptr<DesktopNotifier> DesktopNotifier::ForSystem(QSystemTrayIcon* tray) {
    return std::make_unique<TrayBalloonNotifier>(tray);
}
