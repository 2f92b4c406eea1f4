#include "ui/widgets/MainWindow.h"

#include "ui/viewmodel/MainWindowViewModel.h"

#include <QCloseEvent>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {
constexpr QSize InitialSize{980, 680};
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , _isTrayAvailable(&QSystemTrayIcon::isSystemTrayAvailable) {
    resize(InitialSize);
    setCentralWidget(new QWidget(this));
}

void MainWindow::SetDataContext(MainWindowViewModel* dataContext) {
    _dataContext = dataContext;
    if (_dataContext != nullptr) {
        setWindowTitle(_dataContext->WindowTitle());
    }
}

void MainWindow::SetTrayAvailability(std::function<bool()> isTrayAvailable) {
    _isTrayAvailable = std::move(isTrayAvailable);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Window_Closing(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!_hasBeenShown && !event->spontaneous()) {
        _hasBeenShown = true;
        CentreOnScreen();
    }
    QMainWindow::showEvent(event);
}

void MainWindow::Window_Closing(QCloseEvent* event) {
    if (_isRealClosing) {
        event->accept();
        return;
    }
    event->ignore();
    if (_isTrayAvailable()) {
        hide();
    } else {
        // Without a tray a hidden window could not be reached again; minimised, it stays in
        // the task list.
        showMinimized();
    }
}

void MainWindow::CentreOnScreen() {
    const QScreen* target = screen();
    if (target == nullptr) {
        return;
    }
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), target->availableGeometry()));
}
