#include "app/App.h"

#include "app/DarkTheme.h"
#include "core/text/AppStrings.h"
#include "platform/ForegroundWindow.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <exception>

namespace {
const QString IconPath = QStringLiteral(":/assets/Quillmere_icon.png");
const QString HiddenSwitch = QStringLiteral("--hidden");
} // namespace

App::App(QObject* parent)
    : QObject(parent) {
    DarkTheme::Apply(*qApp);
    QApplication::setWindowIcon(QIcon(IconPath));
    CreateTrayIcon();
}

App::~App() = default;

void App::CreateTrayIcon() {
    _trayMenu = std::make_unique<QMenu>();
    const QAction* open = _trayMenu->addAction(AppStrings::Get(u"TrayMenuOpenSettings"));
    connect(open, &QAction::triggered, this, &App::TrayIcon_Show_Click);
    const QAction* exit = _trayMenu->addAction(AppStrings::Get(u"TrayMenuExit"));
    connect(exit, &QAction::triggered, this, &App::TrayIcon_Exit_Click);

    _trayIcon = std::make_unique<QSystemTrayIcon>(QIcon(IconPath));
    _trayIcon->setToolTip(QStringLiteral("Quillmere"));
    _trayIcon->setContextMenu(_trayMenu.get());
    connect(_trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    TrayIcon_Show_Click();
                }
            });
    _trayIcon->show();
}

void App::OnFrameworkInitializationCompleted(const QStringList& arguments) {
    QApplication::setQuitOnLastWindowClosed(false);
    _window = std::make_unique<MainWindow>();
    _viewModel = new MainWindowViewModel(this);
    // Saves still waiting out their debounce are written before the process ends.
    AddExitStep([viewModel = _viewModel] { return viewModel->FlushAsync(); });
    _window->SetDataContext(_viewModel);
    if (arguments.contains(HiddenSwitch)) {
        _hiddenWindow = _window.get();
        return;
    }
    _mainWindow = _window.get();
    _mainWindow->show();
}

void App::TrayIcon_Show_Click() {
    MainWindow* window = _mainWindow != nullptr ? _mainWindow : _hiddenWindow;
    if (window == nullptr || _isExiting) {
        return;
    }
    if (_mainWindow == nullptr) {
        _mainWindow = window;
        _hiddenWindow = nullptr;
    }
    window->show();
    window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    ForegroundWindow::BringToFront(window->windowHandle());
}

void App::TrayIcon_Exit_Click() {
    if (_isExiting) {
        return;
    }
    _isExiting = true;
    ExitAsync();
}

void App::AddExitStep(ExitStep step) {
    _exitSteps.push_back(std::move(step));
}

QCoro::Task<> App::ExitAsync() {
    MainWindow* window = _mainWindow != nullptr ? _mainWindow : _hiddenWindow;
    if (window != nullptr) {
        window->SetIsRealClosing(true);
        window->close();
    }
    _trayIcon->hide();
    for (const ExitStep& step : _exitSteps) {
        // One failing step must neither keep the process alive nor skip the others.
        try {
            co_await step();
        } catch (const std::exception& error) {
            qWarning("Exit step failed: %s", error.what());
        } catch (...) {
            qWarning("Exit step failed");
        }
    }
    Q_EMIT ShutdownRequested(0);
}
