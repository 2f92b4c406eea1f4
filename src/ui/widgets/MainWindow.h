#pragma once

#include <QMainWindow>
#include <functional>

class ElidingLabel;
class GeneralSettingsTab;
class JobConfig;
class JobSettingsTab;
class LogTab;
class MainWindowViewModel;
class QProgressBar;
class QTabWidget;

// The application's one window: the job, log and settings tabs above a progress bar and a
// status line, all bound to the controller. Closing it does not end the app: the window hides
// to the tray, or is minimised where no tray exists, until the app itself asks for a real close.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    MainWindowViewModel* DataContext() const { return _dataContext; }
    // Builds the content bound to `dataContext`; once only. The title and every caption are read
    // here, in the language current at this moment. The content goes when the controller does,
    // so that nothing left on screen can call into it.
    void SetDataContext(MainWindowViewModel* dataContext);

    bool IsRealClosing() const { return _isRealClosing; }
    // Set only when the app exits: from then on a close request closes the window.
    void SetIsRealClosing(bool isRealClosing) { _isRealClosing = isRealClosing; }

    // Asked at every close request, since a tray can appear or vanish while the app runs.
    void SetTrayAvailability(std::function<bool()> isTrayAvailable);

    // Folder pickers of the editor: the chosen folder goes into the working copy.
    void OnBrowseSourceClick();
    void OnBrowseDestClick();

    QTabWidget* Tabs() const { return _tabs; }
    JobSettingsTab* JobTab() const { return _jobTab; }
    LogTab* LogsTab() const { return _logTab; }
    GeneralSettingsTab* SettingsTab() const { return _settingsTab; }
    QProgressBar* ProgressBar() const { return _progress; }
    ElidingLabel* StatusLine() const { return _status; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildContent();
    void ReleaseContent();
    // Run Now, Cancel Execution and the progress bar.
    void BindExecution();
    void PickFolder(const QString& title, void (JobConfig::*apply)(const QString&));
    void Window_Closing(QCloseEvent* event);
    void CentreOnScreen();

    MainWindowViewModel* _dataContext = nullptr;
    std::function<bool()> _isTrayAvailable;
    bool _isRealClosing = false;
    bool _hasBeenShown = false;

    QTabWidget* _tabs = nullptr;
    JobSettingsTab* _jobTab = nullptr;
    LogTab* _logTab = nullptr;
    GeneralSettingsTab* _settingsTab = nullptr;
    QProgressBar* _progress = nullptr;
    ElidingLabel* _status = nullptr;
};
