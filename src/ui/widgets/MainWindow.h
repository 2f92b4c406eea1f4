#pragma once

#include <QMainWindow>
#include <functional>

class MainWindowViewModel;

// The application's one window. Closing it does not end the app: the window hides to the tray,
// or is minimised where no tray exists, until the app itself asks for a real close.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    MainWindowViewModel* DataContext() const { return _dataContext; }
    // Binds the window to its controller; the title is read once, here.
    void SetDataContext(MainWindowViewModel* dataContext);

    bool IsRealClosing() const { return _isRealClosing; }
    // Set only when the app exits: from then on a close request closes the window.
    void SetIsRealClosing(bool isRealClosing) { _isRealClosing = isRealClosing; }

    // Asked at every close request, since a tray can appear or vanish while the app runs.
    void SetTrayAvailability(std::function<bool()> isTrayAvailable);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Window_Closing(QCloseEvent* event);
    void CentreOnScreen();

    MainWindowViewModel* _dataContext = nullptr;
    std::function<bool()> _isTrayAvailable;
    bool _isRealClosing = false;
    bool _hasBeenShown = false;
};
