/*
 * Builds the main window once a view model is given to it and keeps the two in step.
 * SetDataContext stores the view model, builds the tabs, progress bar and status line, then
 * connects them to its PropertyChanged signal; the view model's destruction runs the reverse path
 * and tears the content down. File and folder questions are asked with dialogs that do not block
 * the event loop, so each answer has to check again that what it needs still exists. Close
 * requests end in hiding or minimising unless a real close was announced before.
 */
#include "ui/widgets/MainWindow.h"

#include "core/text/AppStrings.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/viewmodel/SaveFilePrompt.h"
#include "ui/widgets/CommandBinding.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/GeneralSettingsTab.h"
#include "ui/widgets/JobEditor.h"
#include "ui/widgets/JobSettingsTab.h"
#include "ui/widgets/LogTab.h"
#include "ui/widgets/Look.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

namespace {
constexpr QSize InitialSize{980, 680};

// The export's file question, asked with a dialog over `parent` without blocking the event
// loop; a null string when the user cancels.
QCoro::Task<QString> AskForSaveFile(QPointer<QWidget> parent, SaveFileRequest request) {
    if (!parent) {
        co_return QString();
    }
    // The guarded pointer matters because the parent owns the dialog: if the window is destroyed
    // during the wait, the dialog goes with it and the pointer reads null.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, request.Title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(request.DefaultSuffix);
    // Qt expects the patterns in brackets after the name, separated by blanks: the name "Logs"
    // with "*.txt" and "*.log" gives "Logs (*.txt *.log)".
    dialog->setNameFilter(request.FileTypeName + QStringLiteral(" (") +
                          request.FileTypePatterns.join(u' ') + u')');
    dialog->selectFile(request.SuggestedFileName);
    dialog->open();
    const std::optional<int> result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) {
        co_return QString();
    }
    const QStringList files = dialog->selectedFiles();
    // Deletion is deferred so that a dialog still busy emitting finished is not destroyed under
    // its own call.
    dialog->deleteLater();
    // An empty optional also differs from Accepted, so a wait that ended without a result counts
    // as a cancel.
    if (result != QDialog::Accepted || files.isEmpty()) {
        co_return QString();
    }
    co_return files.constFirst();
}
} // namespace

// Starts with an empty central widget, so the window can exist and be shown before a view model is
// set. The tray question goes to Qt until SetTrayAvailability replaces it.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , _isTrayAvailable(&QSystemTrayIcon::isSystemTrayAvailable) {
    resize(InitialSize);
    setCentralWidget(new QWidget(this));
}

// A null context, or a second one while the first is still set, is ignored. The member is assigned
// before BuildContent because the tabs and bindings read it.
void MainWindow::SetDataContext(MainWindowViewModel* dataContext) {
    if (_dataContext != nullptr || dataContext == nullptr) {
        return;
    }
    _dataContext = dataContext;
    setWindowTitle(_dataContext->WindowTitle());
    BuildContent();
    // QObject emits destroyed from its base destructor, when the view model part is already gone,
    // so ReleaseContent must not call into it.
    connect(_dataContext, &QObject::destroyed, this, &MainWindow::ReleaseContent);
    // The view model may keep this callback longer than the window lives; the QPointer then reads
    // null and the question is answered as cancelled.
    _dataContext->SetSaveFilePrompt([window = QPointer<QWidget>(this)](SaveFileRequest request) {
        return AskForSaveFile(window, std::move(request));
    });
}

// Clears the context first, so a folder dialog still open finds no job to write to. Deleting the
// central widget also deletes the tabs, bar and label, and with them the connections that use them
// as context; the member pointers are reset because they would dangle.
void MainWindow::ReleaseContent() {
    _dataContext = nullptr;
    delete takeCentralWidget();
    _tabs = nullptr;
    _jobTab = nullptr;
    _logTab = nullptr;
    _settingsTab = nullptr;
    _progress = nullptr;
    _status = nullptr;
}

void MainWindow::BuildContent() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    _tabs = new QTabWidget(central);
    // The tabs are created without a parent; addTab hands them to the tab widget, which then owns
    // them.
    _jobTab = new JobSettingsTab(_dataContext);
    _logTab = new LogTab(_dataContext);
    _settingsTab = new GeneralSettingsTab(_dataContext);
    _tabs->addTab(_jobTab, AppStrings::TabJobSettings());
    _tabs->addTab(_logTab, AppStrings::TabLogs());
    _tabs->addTab(_settingsTab, AppStrings::TabGeneralSettings());
    // Only the tabs have a stretch factor, so they take the extra height when the window grows.
    layout->addWidget(_tabs, 1);

    _progress = new QProgressBar(central);
    _progress->setRange(0, 100);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(10);
    layout->addSpacing(5);
    layout->addWidget(_progress);
    layout->addSpacing(5);

    auto* band = new QWidget(central);
    // Without this flag a plain child widget does not paint the Window colour set on its palette.
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, Look::StatusBand);
    band->setPalette(bandPalette);
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(5, 5, 5, 5);
    // Whatever the text, the window keeps its size.
    _status = new ElidingLabel(band);
    Look::SetPixelSize(_status, 12);
    Look::SetTextColour(_status, Look::GreyText);
    bandLayout->addWidget(_status);
    layout->addWidget(band);
    setCentralWidget(central);

    // PropertyChanged reports later changes only, so the current message is read once here.
    _status->setText(_dataContext->StatusMessage());
    // With the label as context the connection ends when the content is deleted, so the lambda
    // does not run with a null view model.
    connect(_dataContext, &ObservableObject::PropertyChanged, _status, [this](const QString& name) {
        if (ObservableObject::PropertyNamed<MainWindowViewModel::Property>(name) ==
            MainWindowViewModel::Property::StatusMessage) {
            _status->setText(_dataContext->StatusMessage());
        }
    });

    JobEditor* editor = _jobTab->Editor();
    connect(editor->BrowseSourceButton(), &QPushButton::clicked, this,
            &MainWindow::OnBrowseSourceClick);
    connect(editor->BrowseDestinationButton(), &QPushButton::clicked, this,
            &MainWindow::OnBrowseDestClick);
    // Saves the edited job from anywhere in the window, as the Save Job button would.
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, editor, [editor] {
        // The shortcut belongs to the window, so it also fires while the editor is hidden, for
        // instance behind another tab; nothing is saved then. Going through click() runs the same
        // handlers as the button.
        if (editor->isVisible() && editor->SaveButton()->isEnabled()) {
            editor->SaveButton()->click();
        }
    });
    // Comes last because it uses the job tab and the progress bar created above.
    BindExecution();
}

void MainWindow::BindExecution() {
    JobEditor* editor = _jobTab->Editor();
    CommandBinding::Bind(editor->RunNowButton(), _dataContext->RunJobNowCommand());
    CommandBinding::Bind(editor->CancelExecutionButton(), _dataContext->CancelJobCommand());
    // One function refreshes all three states, both at the start and on each relevant change. The
    // connection keeps its own copy, so it outlives this method.
    const auto show = [this, editor] {
        editor->CancelExecutionButton()->setVisible(_dataContext->IsSelectedJobRunning());
        // A range of 0 to 0 is Qt's moving, indeterminate bar.
        _progress->setMaximum(_dataContext->IsProgressIndeterminate() ? 0 : 100);
        // The value is set after the maximum, because a new range that excludes the current value
        // resets the bar. A progress of 42.6 shows as 43.
        _progress->setValue(qRound(_dataContext->CurrentProgress()));
    };
    connect(_dataContext, &ObservableObject::PropertyChanged, _progress,
            [show](const QString& name) {
                using Property = MainWindowViewModel::Property;
                const auto property = ObservableObject::PropertyNamed<Property>(name);
                if (property == Property::IsSelectedJobRunning ||
                    property == Property::IsProgressIndeterminate ||
                    property == Property::CurrentProgress) {
                    show();
                }
            });
    show();
}

void MainWindow::OnBrowseSourceClick() {
    PickFolder(AppStrings::DialogSelectSource(), &JobConfig::SetSourcePath);
}

void MainWindow::OnBrowseDestClick() {
    PickFolder(AppStrings::DialogSelectDest(), &JobConfig::SetDestinationPath);
}

// Opens a folder dialog and returns at once; `apply` is the JobConfig setter that receives the
// choice. Nothing opens when no job is being edited.
void MainWindow::PickFolder(const QString& title, void (JobConfig::*apply)(const QString&)) {
    if (_dataContext == nullptr || _dataContext->EditingJob() == nullptr) {
        return;
    }
    auto* dialog = new QFileDialog(this, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &QFileDialog::fileSelected, this, [this, apply](const QString& path) {
        // The job is looked up again because the user may have been answering for a while: the
        // edited job can have changed or gone, and a pointer taken before opening could dangle.
        JobConfig* job = _dataContext != nullptr ? _dataContext->EditingJob() : nullptr;
        if (path.isEmpty() || job == nullptr) {
            return;
        }
        // Qt hands out paths with forward slashes; on Windows "C:/Data" is stored as "C:\Data".
        std::invoke(apply, job, QDir::toNativeSeparators(path));
    });
    dialog->open();
}

// The function must not be empty, since Window_Closing calls it without a check.
void MainWindow::SetTrayAvailability(std::function<bool()> isTrayAvailable) {
    _isTrayAvailable = std::move(isTrayAvailable);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Window_Closing(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as a restore from minimised. Centring
    // only on the first show by the program keeps the place the user later moves the window to.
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
    // An ignored event makes close() return false and leaves the window and its content alive.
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
    // The available geometry leaves out task bars and docks. A 980 by 680 window in an area of
    // 1920 by 1040 at the origin lands at 470, 180.
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), target->availableGeometry()));
}
