/*
 * Keeps the application alive behind a tray icon, from start-up to an orderly exit. The
 * constructor puts up the theme and the tray; a later call builds the window and view model, whose
 * signals then drive the icon, tooltip and notices. Two pointers track the one window, at most one
 * of them set: it counts as hidden until first opened and as the main window from then on. Exiting
 * is one-way: a flag blocks further clicks and notices, the exit steps run in turn, and a signal
 * then asks for the process to end.
 */
#include "app/App.h"

#include "app/DarkTheme.h"
#include "core/notify/DesktopNotices.h"
#include "core/schedule/AttentionSummary.h"
#include "core/text/AppStrings.h"
#include "platform/ForegroundWindow.h"
#include "ui/viewmodel/JobHealthMonitor.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <exception>

namespace {
const QString IconPath = QStringLiteral(":/assets/Quillmere_icon.png");
const QString HiddenSwitch = QStringLiteral("--hidden");
const QString AppTitle = QStringLiteral("Quillmere");

// The app's icon with an amber warning triangle over its lower right quarter.
QIcon WarningIcon() {
    constexpr int Size = 64;
    QPixmap pixmap = QIcon(IconPath).pixmap(Size, Size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The offset and the side add up to the full size, 26.88 + 37.12 = 64, so the badge ends flush
    // with the lower right corner.
    const QRectF badge(Size * 0.42, Size * 0.42, Size * 0.58, Size * 0.58);
    QPainterPath triangle;
    triangle.moveTo(badge.center().x(), badge.top());
    triangle.lineTo(badge.bottomRight());
    triangle.lineTo(badge.bottomLeft());
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor(0xF5, 0xA6, 0x23));
    painter.setPen(QPen(Qt::black, Size * 0.07, Qt::SolidLine, Qt::RoundCap));
    const qreal x = badge.center().x();
    painter.drawLine(QPointF(x, badge.top() + badge.height() * 0.35),
                     QPointF(x, badge.top() + badge.height() * 0.68));
    // The pen's round cap turns this single point into a dot 4.48 pixels wide, the lower part of
    // the exclamation mark.
    painter.drawPoint(QPointF(x, badge.top() + badge.height() * 0.85));
    painter.end();
    return QIcon(pixmap);
}
} // namespace

App::App(QObject* parent)
    : QObject(parent) {
    DarkTheme::Apply(*qApp);
    QApplication::setWindowIcon(QIcon(IconPath));
    CreateTrayIcon();
}

// Defined here because the header only forward-declares the types its unique_ptr members delete;
// they are complete in this file.
App::~App() = default;

void App::CreateTrayIcon() {
    _trayMenu = std::make_unique<QMenu>();
    const QAction* open = _trayMenu->addAction(AppStrings::TrayMenuOpenSettings());
    connect(open, &QAction::triggered, this, &App::TrayIcon_Show_Click);
    const QAction* exit = _trayMenu->addAction(AppStrings::TrayMenuExit());
    connect(exit, &QAction::triggered, this, &App::TrayIcon_Exit_Click);

    _trayIcon = std::make_unique<QSystemTrayIcon>(QIcon(IconPath));
    _trayIcon->setToolTip(AppTitle);
    // The tray icon does not take ownership of the menu, so _trayMenu has to outlive its use here.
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
    // The tray must keep the process running with no window open, so the end comes through
    // ShutdownRequested instead.
    QApplication::setQuitOnLastWindowClosed(false);
    _window = std::make_unique<MainWindow>();
    // Owned as a child of this object, and so deleted by the QObject base after the members, the
    // window among them, are gone.
    _viewModel = new MainWindowViewModel(this);
    // Saves still waiting out their debounce are written before the process ends.
    AddExitStep([viewModel = _viewModel] { return viewModel->FlushAsync(); });
    _window->SetDataContext(_viewModel);
    connect(_viewModel->Health(), &JobHealthMonitor::AttentionChanged, this, &App::ShowAttention);
    connect(_viewModel->Notices(), &DesktopNotices::NoticeRequested, this, &App::ShowNotice);
    if (arguments.contains(HiddenSwitch)) {
        _hiddenWindow = _window.get();
        return;
    }
    _mainWindow = _window.get();
    _mainWindow->show();
}

void App::ShowAttention() {
    const QList<AttentionSummary::Entry>& attention = _viewModel->Health()->Attention();
    const bool isWarning = !attention.isEmpty();
    // The icon is redrawn only on a change between none and some. Going from one entry to three
    // leaves it alone, while the tooltip below is still refreshed.
    if (isWarning != _isTrayWarning) {
        _isTrayWarning = isWarning;
        _trayIcon->setIcon(isWarning ? WarningIcon() : QIcon(IconPath));
    }
    _trayIcon->setToolTip(AttentionSummary::TooltipText(AppTitle, attention));
}

void App::ShowNotice(const QString& title, const QString& body, DesktopNotifier::Kind kind) {
    if (_isExiting) {
        return;
    }
    if (!_notifier) {
        _notifier = DesktopNotifier::ForSystem(_trayIcon.get());
    }
    _notifier->Show(title, body, kind);
}

void App::TrayIcon_Show_Click() {
    MainWindow* window = _mainWindow != nullptr ? _mainWindow : _hiddenWindow;
    // The tray icon is up before the window is built, so a click can arrive while both pointers
    // are null.
    if (window == nullptr || _isExiting) {
        return;
    }
    if (_mainWindow == nullptr) {
        _mainWindow = window;
        _hiddenWindow = nullptr;
    }
    window->show();
    // Clears just these two state bits and leaves the others. The window is shown first, as
    // windowHandle() below is null until a native window exists.
    window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    ForegroundWindow::BringToFront(window->windowHandle());
}

void App::TrayIcon_Exit_Click() {
    if (_isExiting) {
        return;
    }
    // Set before the task starts, so that a second click cannot start another exit.
    _isExiting = true;
    _tasks.Start(ExitAsync(), "Exiting");
}

void App::AddExitStep(ExitStep step) {
    // Add steps before the exit begins: ExitAsync iterates over this vector across suspensions,
    // and growing it could invalidate the iteration.
    _exitSteps.push_back(std::move(step));
}

QCoro::Task<> App::ExitAsync() {
    MainWindow* window = _mainWindow != nullptr ? _mainWindow : _hiddenWindow;
    if (window != nullptr) {
        // Must come before close(), which otherwise only hides the window.
        window->SetIsRealClosing(true);
        window->close();
    }
    _trayIcon->hide();
    for (const ExitStep& step : _exitSteps) {
        // One failing step must neither keep the process alive nor skip the others.
        try {
            co_await _tasks.Guard(step());
        } catch (const ScopeClosedError&) {
            // Caught ahead of the general handlers, which would swallow it and carry on with the
            // next step. Rethrowing ends the loop, and ShutdownRequested is not emitted.
            throw;
        } catch (const std::exception& error) {
            qWarning("Exit step failed: %s", error.what());
        } catch (...) {
            qWarning("Exit step failed");
        }
    }
    Q_EMIT ShutdownRequested(0);
}
