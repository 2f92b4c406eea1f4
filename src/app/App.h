#pragma once

#include "core/async/TaskScope.h"
#include "platform/DesktopNotifier.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class MainWindow;
class MainWindowViewModel;
class QMenu;
class QSystemTrayIcon;

// The application object: builds the window and its controller, decides between a visible and
// a hidden start, and owns the tray icon through which the app is reopened or ended.
class App : public QObject {
    Q_OBJECT

public:
    // Work to finish before the process ends, such as writing pending saves.
    using ExitStep = std::function<QCoro::Task<>()>;

    // Installs the theme and shows the tray icon; the QApplication must exist.
    explicit App(QObject* parent = nullptr);
    ~App() override;

    // Builds the window and the controller; shows the window unless `arguments` (the program
    // path included) holds exactly "--hidden".
    void OnFrameworkInitializationCompleted(const QStringList& arguments);

    // Shows the window in its normal state (neither minimised nor maximised) and brings it to
    // the front.
    void TrayIcon_Show_Click();
    // Closes the window for real, runs the exit steps in order, then asks for shutdown with 0.
    // Later requests while this runs are ignored.
    void TrayIcon_Exit_Click();

    void AddExitStep(ExitStep step);

    // The window, shown or not; null before OnFrameworkInitializationCompleted.
    MainWindow* Window() const { return _window.get(); }
    MainWindowViewModel* ViewModel() const { return _viewModel; }
    QSystemTrayIcon* TrayIcon() const { return _trayIcon.get(); }
    // The tray shows the warning variant of the icon: some job needs attention.
    bool IsTrayWarning() const { return _isTrayWarning; }

Q_SIGNALS:
    // The process should end now with `exitCode`.
    void ShutdownRequested(int exitCode);

private:
    void CreateTrayIcon();
    // The tray's icon and tooltip for the jobs that need attention now.
    void ShowAttention();
    // Shows a desktop notification through the tray; none once the app is exiting.
    void ShowNotice(const QString& title, const QString& body, DesktopNotifier::Kind kind);
    QCoro::Task<> ExitAsync();

    std::unique_ptr<MainWindow> _window;
    // The window once it has been shown, the one that Exit and Open Settings act on.
    MainWindow* _mainWindow = nullptr;
    // The window while it has not been shown after a hidden start.
    MainWindow* _hiddenWindow = nullptr;
    MainWindowViewModel* _viewModel = nullptr;
    std::unique_ptr<QMenu> _trayMenu;
    // Declared after the menu so that it goes first: the icon refers to the menu until then.
    std::unique_ptr<QSystemTrayIcon> _trayIcon;
    // Made at the first notice; declared after the icon, whose balloon it may show.
    std::unique_ptr<DesktopNotifier> _notifier;
    std::vector<ExitStep> _exitSteps;
    bool _isExiting = false;
    bool _isTrayWarning = false;
    // Last, so that it closes first.
    TaskScope _tasks;
};
