/*
 * Drives the main window through its real widgets with key presses and mouse clicks, and compares
 * what the widgets show with what the controller holds. Most tests start with Open, which builds a
 * temporary data folder, a fake clock, a controller, model testers and the window in that order,
 * and then waits for the loading to finish. AddJobs fills the list through the controller, and
 * ClickJob selects a row so that the editor shows a working copy of the job. These objects live in
 * fixture members that cleanup takes down in the reverse order of use after each test. Tests of
 * the title, placement and closing build a window of their own on the stack.
 */
#include "ui/widgets/MainWindow.h"

#include "core/model/AppSettings.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/JobListModel.h"
#include "core/store/DataPaths.h"
#include "core/store/LogsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "support/FakeClock.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/CollapsibleSection.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/GeneralSettingsTab.h"
#include "ui/widgets/JobEditor.h"
#include "ui/widgets/JobListDelegate.h"
#include "ui/widgets/JobSettingsTab.h"
#include "ui/widgets/LogTab.h"
#include "ui/widgets/NumberField.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroTask>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Group = ScheduleType;

Q_DECLARE_METATYPE(Group)

namespace {

// Replaces a field's text as a user does: select all, delete, type.
void Retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    // Deleting is a key press of its own, so an empty `text` still leaves the field cleared:
    // keyClicks sends nothing for an empty string.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Waits on real processes: generous for loaded and sanitizer runs, and free when they end sooner.
constexpr int ProcessWait = 60000;

// Start-up queries the logon task through a real process: generous for loaded and sanitizer runs,
// and it costs nothing when the signal comes sooner.
constexpr int StartUpWait = 60000;
// Job name, path and type are fixed, so entries differ by time and message alone and a test can
// recognise a row by its message.
ErrorLogItem LogEntry(const QDateTime& timestamp, const QString& message) {
    ErrorLogItem entry(timestamp);
    entry.JobName = u"Nightly"_s;
    entry.FilePath = u"-"_s;
    entry.Message = message;
    entry.LogType = ErrorLogItem::LogTypeInfo();
    return entry;
}

// The file dialog the window has open, once it shows; null when none shows.
QFileDialog* OpenFileDialog() {
    QFileDialog* found = nullptr;
    // The dialog need not be up when the click that asks for it returns, so this keeps processing
    // events and looking again. With no limit given, qWaitFor stops after its default of five
    // seconds, and the caller gets null.
    const bool isShown = QTest::qWaitFor([&found] {
        // Searching the top-level widgets finds the dialog without the window having to hand out a
        // pointer to it. A dialog that exists but is hidden is passed over.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                found = dialog;
                return true;
            }
        }
        return false;
    });
    return isShown ? found : nullptr;
}

// Empties a number field the way a user does: select everything, then delete it.
void Clear(NumberField* field) {
    // Unlike Retype, this types nothing afterwards and leaves the focus in the field, so a test
    // can look at the state between clearing a field and leaving it.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
}
} // namespace

// The list's own delegate, counting how often the list asks for a row's size.
class CountingJobListDelegate : public JobListDelegate {
public:
    using JobListDelegate::JobListDelegate;

    // Mutable because sizeHint is const. A test sets it back to 0 to start counting from a chosen
    // moment.
    mutable int SizeHints = 0;

    // Counts and then answers as the base class does, so the list is laid out just as it would be
    // with its own delegate.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++SizeHints;
        return JobListDelegate::sizeHint(option, index);
    }
};

// Receives the addresses the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> Opened;

public Q_SLOTS:
    // Has to be a slot taking a QUrl: QDesktopServices calls the handler by its name, given as the
    // string "Open".
    void Open(const QUrl& url) { Opened.append(url); }
};

// Qt Test runs the private slots as tests, which is why the helpers stand in the plain private
// section. initTestCase runs once before the first test and cleanup after each one, failed tests
// included. A slot whose name ends in _data supplies the rows for the test named before that
// ending.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // The members are declared from what is depended on to what depends on it. Should they be
    // destroyed implicitly, the window still goes before the controller, and the controller before
    // its clock and folder.
    std::unique_ptr<QTemporaryDir> _data;
    // Starts at the present moment; a test that needs time to pass moves it on by hand with
    // Advance instead of sleeping.
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<MainWindowViewModel> _viewModel;
    // The two testers check the job and log models for consistency at each change during a test
    // and report a breach as a failure of that test.
    std::unique_ptr<QAbstractItemModelTester> _jobsTester;
    std::unique_ptr<QAbstractItemModelTester> _logsTester;
    std::unique_ptr<MainWindow> _window;

    // A controller over a fresh data folder (holding `logs` when given) that runs `programs`,
    // loaded, and the window bound to it and shown.
    MainWindow*
    Open(const QList<ErrorLogItem>& logs = {},
         MainWindowViewModel::Programs programs = MainWindowViewModel::Programs::ByName()) {
        // Problems in here come back as null and not through QVERIFY, because that macro returns
        // without a value and this method has one to return. Callers therefore wrap the call as
        // QVERIFY(Open()).
        _data = std::make_unique<QTemporaryDir>();
        if (!logs.isEmpty()) {
            // The entries must be on disk before the controller is built and loads them. The file
            // object ends with this block, which closes and flushes it in time. With an empty list
            // no file is written at all.
            QFile file(DataPaths(_data->path()).LogsFile());
            if (!file.open(QIODevice::WriteOnly) || file.write(LogsJsonCodec::Write(logs)) < 0) {
                return nullptr;
            }
        }
        _clock = std::make_unique<FakeClock>(QDateTime::currentDateTime());
        _viewModel = std::make_unique<MainWindowViewModel>(DataPaths(_data->path()), *_clock,
                                                           std::move(programs));
        // Attached before the window is bound, so the model changes made while loading are checked
        // too.
        _jobsTester = std::make_unique<QAbstractItemModelTester>(
            _viewModel->Jobs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        _logsTester = std::make_unique<QAbstractItemModelTester>(
            _viewModel->ErrorLogs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy finished(_viewModel.get(), &MainWindowViewModel::InitializationFinished);
        _window = std::make_unique<MainWindow>();
        _window->SetDataContext(_viewModel.get());
        _window->show();
        // QSignalSpy::wait counts signals that arrive while it waits, so this relies on the
        // loading finishing from the event loop and not inside SetDataContext or show. The window
        // must be exposed as well, since the tests click in it and ask what is visible.
        if (!finished.wait(StartUpWait) || !QTest::qWaitForWindowExposed(_window.get())) {
            return nullptr;
        }
        return _window.get();
    }

    // Adds jobs named `names` through the controller and leaves none selected.
    void AddJobs(const QStringList& names) {
        for (const QString& name : names) {
            // AddJob leaves a new working copy in EditingJob, the setters fill that copy, and
            // SaveJob carries it over to the list. The name also forms the paths, so "Photos" goes
            // from /data/Photos to /backup/Photos, which later tests compare against.
            _viewModel->AddJob();
            _viewModel->EditingJob()->SetName(name);
            _viewModel->EditingJob()->SetSourcePath(u"/data/"_s + name);
            _viewModel->EditingJob()->SetDestinationPath(u"/backup/"_s + name);
            _viewModel->SaveJob();
        }
        // Without this the job saved last could stay selected, and a later ClickJob on it would
        // change no selection and prove nothing.
        _viewModel->SetSelectedJob(nullptr);
    }

    // Clicks the job in `row` of the list, as a user selects it.
    void ClickJob(int row) {
        QListView* list = _window->JobTab()->JobList();
        // visualRect answers in the viewport's coordinates, so the click goes to the viewport and
        // not to the list around it. The row has to be scrolled into view for the click to land on
        // it.
        const QRect item = list->visualRect(_viewModel->Jobs()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    }

    JobEditor* Editor() const { return _window->JobTab()->Editor(); }

private Q_SLOTS:
    // Several tests compare with English literals such as "Ready", so the language must not depend
    // on the machine they run on.
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    // Runs after each test, also after one that failed halfway. The controller is null when a test
    // built its own objects or has destroyed the controller already, so it is checked before use;
    // resetting an empty pointer does nothing.
    void cleanup() {
        // No write may still run when its folder goes away.
        if (_viewModel) {
            // waitFor runs the event loop until the coroutine has ended.
            QCoro::waitFor(_viewModel->FlushAsync());
        }
        // The order matters. The window is bound to the controller and the testers watch its
        // models, so they go first; the controller uses the clock and the folder, so these go
        // after it. Resetting the folder deletes it from disk.
        _window.reset();
        _logsTester.reset();
        _jobsTester.reset();
        _viewModel.reset();
        _clock.reset();
        _data.reset();
        // Some tests switch to Japanese, and the next test expects English again.
        AppStrings::SetCulture(QLocale(QLocale::English));
    }

    void titledByItsController() {
        // Declared before the window so that the window bound to it is destroyed first.
        MainWindowViewModel viewModel;
        MainWindow window;
        window.SetDataContext(&viewModel);
        QCOMPARE(window.DataContext(), &viewModel);
        QCOMPARE(window.windowTitle(), viewModel.WindowTitle());
        QVERIFY(window.windowTitle().startsWith(u"Quillmere v"_s));
    }

    void firstShowIsCentredAtItsSize() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(980, 680));
        const QPoint centre = window.screen()->availableGeometry().center();
        // QRect::center works in whole pixels and rounds: a 980 by 680 rectangle at 0,0 has its
        // centre at 489,339. A distance of 2, both axes added together, leaves room for one pixel
        // of rounding on each axis.
        QVERIFY2((window.geometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(u"window centre %1,%2 screen centre %3,%4"_s
                                .arg(window.geometry().center().x())
                                .arg(window.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));

        // Where the user put the window, it stays when it is shown again.
        window.move(window.pos() + QPoint(40, 30));
        // Read back from the window and not computed, so the comparison below rests on the
        // position the window reports.
        const QPoint moved = window.pos();
        window.hide();
        window.show();
        QCOMPARE(window.pos(), moved);
    }

    void closeRequestKeepsTheWindow_data() {
        QTest::addColumn<bool>("isTrayAvailable");
        QTest::addColumn<bool>("isVisibleAfter");
        QTest::addColumn<bool>("isMinimisedAfter");

        QTest::newRow("tray: hidden") << true << false << false;
        // Qt counts a minimised window as visible, so this row expects both to be true. A window
        // hidden to the tray is neither visible nor minimised.
        QTest::newRow("no tray: minimised") << false << true << true;
    }

    void closeRequestKeepsTheWindow() {
        QFETCH(bool, isTrayAvailable);
        QFETCH(bool, isVisibleAfter);
        QFETCH(bool, isMinimisedAfter);

        MainWindow window;
        // Replaces the question to the system with a fixed answer, so both rows run the same way
        // on machines with and without a tray.
        window.SetTrayAvailability([isTrayAvailable] { return isTrayAvailable; });
        // Stands in for an editor with unsaved input. If closing destroyed or rebuilt the content,
        // this text would be lost.
        auto* edit = new QLineEdit(&window);
        window.setCentralWidget(edit);
        edit->setText(u"unsaved edit"_s);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // close() returns false when the window refuses the close event, which is the point here:
        // the request hides or minimises the window but does not close it.
        QVERIFY(!window.close());
        QCOMPARE(window.isVisible(), isVisibleAfter);
        QCOMPARE(window.isMinimized(), isMinimisedAfter);
        QCOMPARE(edit->text(), u"unsaved edit"_s);

        // Clears the minimised bit and leaves the other state bits alone. Together with show()
        // this brings the window back from either row's state, hidden or minimised.
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        QVERIFY(window.isVisible());
        QCOMPARE(edit->text(), u"unsaved edit"_s);
    }

    void trayAvailabilityIsAskedAtEveryClose() {
        bool isTrayAvailable = false;
        MainWindow window;
        // Captured by reference, so changing the variable later changes the answer the window
        // gets. A window that kept the first answer would minimise again at the second close and
        // fail the last check.
        window.SetTrayAvailability([&isTrayAvailable] { return isTrayAvailable; });
        window.show();
        QVERIFY(!window.close());
        QVERIFY(window.isMinimized());

        isTrayAvailable = true;
        // Undoes the minimising, so the second close starts from an ordinary visible window.
        window.showNormal();
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
    }

    void realClosingCloses() {
        MainWindow window;
        // With a tray available an ordinary close request would hide the window and return false.
        // The flag set below has to win over that.
        window.SetTrayAvailability([] { return true; });
        window.show();
        window.SetIsRealClosing(true);
        QVERIFY(window.IsRealClosing());
        // The return value tells a real close from hiding to the tray, as the window is invisible
        // after either.
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
    }

    void contentGoesWithItsController() {
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        QVERIFY(Editor()->isVisible());
        // The controller is destroyed a few lines below, and cleanup will then find none to flush,
        // so pending writes have to finish here.
        QCoro::waitFor(_viewModel->FlushAsync());
        _logsTester.reset();
        _jobsTester.reset();
        _viewModel.reset();

        // Nobody tells the window to let go: destroying the controller alone must clear the
        // binding and remove the content.
        QCOMPARE(_window->DataContext(), nullptr);
        QCOMPARE(_window->centralWidget(), nullptr);
        QCOMPARE(_window->Tabs(), nullptr);
        // The save shortcut outlives the editor it pressed.
        QTest::keySequence(_window.get(), QKeySequence::Save);
        // Shows the window once more with no controller bound, which must work without any
        // content.
        _window->hide();
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void startsWithTheListOnly() {
        QVERIFY(Open());
        JobSettingsTab* tab = _window->JobTab();
        // isVisibleTo asks whether the area would show if the window did, so the answer concerns
        // the area and its parents inside the window.
        QVERIFY(!tab->EditorArea()->isVisibleTo(_window.get()));
        for (QWidget* shown : std::initializer_list<QWidget*>{
                 tab->JobList(), tab->AddButton(), tab->DuplicateButton(), tab->DeleteButton()}) {
            QVERIFY(shown->isVisible());
        }
        // Other tests pick tabs by number: 1 is the tab with the logs and 2 the one with the
        // general settings.
        QCOMPARE(_window->Tabs()->count(), 3);
        QCOMPARE(_window->StatusLine()->text(), u"Ready"_s);
    }

    void selectingAJobShowsItsWorkingCopy() {
        QVERIFY(Open());
        AddJobs({u"Photos"_s, u"Music"_s});
        // The values go into the listed job before it is selected, because the editor shows a copy
        // taken on selection.
        JobConfig* music = _viewModel->Jobs()->At(1);
        music->SetBackupModeIndex(0);
        music->SetThreadModeIndex(3);
        // Index 3 is the monthly schedule, so the hour and minute are read from that group's
        // fields below.
        music->SetScheduleTypeIndex(3);
        music->SetScheduleDayOfMonth(12);
        music->SetScheduleHour(7);
        music->SetScheduleMinute(5);
        music->SetIsEnabled(true);

        ClickJob(1);
        QCOMPARE(_viewModel->SelectedJob(), music);
        QVERIFY(_window->JobTab()->EditorArea()->isVisible());
        JobEditor* editor = Editor();
        QCOMPARE(editor->NameField()->text(), u"Music"_s);
        QCOMPARE(editor->SourceField()->text(), u"/data/Music"_s);
        QCOMPARE(editor->DestinationField()->text(), u"/backup/Music"_s);
        QCOMPARE(editor->BackupModeList()->currentIndex(), 0);
        QCOMPARE(editor->ThreadModeList()->currentIndex(), 3);
        QCOMPARE(editor->ScheduleTypeList()->currentIndex(), 3);
        QCOMPARE(editor->DayOfMonthField()->text(), u"12"_s);
        // Hours and minutes are padded to two digits, so 7 shows as "07" and 5 as "05".
        QCOMPARE(editor->HourField(Group::Monthly)->text(), u"07"_s);
        QCOMPARE(editor->MinuteField(Group::Monthly)->text(), u"05"_s);
        QVERIFY(editor->EnableScheduleCheck()->isChecked());
        QCOMPARE(editor->ExtraOptionsField()->toPlainText(), music->ExtraOptions());
        QCOMPARE(editor->CronField()->text(), music->CronExpression());

        // Typing changes the working copy only; the listed job waits for Save.
        editor->NameField()->setFocus();
        QTest::keyClicks(editor->NameField(), u" 2"_s);
        // Nothing was selected in the field, so the typed text is added at the end: "Music"
        // becomes "Music 2".
        QCOMPARE(_viewModel->EditingJob()->Name(), u"Music 2"_s);
        QCOMPARE(music->Name(), u"Music"_s);
        QTest::mouseClick(editor->SaveButton(), Qt::LeftButton);
        // Saving changes the listed job in place, so the pointer fetched before the save still
        // refers to it and shows the new name.
        QCOMPARE(music->Name(), u"Music 2"_s);

        // A preset chosen in the list derives the switches, which the options box follows.
        editor->BackupModeList()->setCurrentIndex(1);
        // The mode was set on the list widget, so this checks the way from widget to working copy.
        // The options text is then compared with the working copy and not with a literal, which
        // keeps the test free of the switches themselves.
        QCOMPARE(_viewModel->EditingJob()->BackupModeIndex(), 1);
        QCOMPARE(editor->ExtraOptionsField()->toPlainText(),
                 _viewModel->EditingJob()->ExtraOptions());

        // Selecting another job replaces the working copy. The editor widget stays the same object
        // and shows the new values, so `editor` can still be used.
        ClickJob(0);
        QCOMPARE(editor->NameField()->text(), u"Photos"_s);
    }

    void scheduleTypeShowsItsGroup_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("visibleGroup");

        QTest::newRow("daily") << 0 << int(Group::Daily);
        QTest::newRow("hourly") << 1 << int(Group::Hourly);
        QTest::newRow("weekly") << 2 << int(Group::Weekly);
        QTest::newRow("monthly") << 3 << int(Group::Monthly);
        // No group has the number -1, so the loop in the test expects all of them to be hidden.
        QTest::newRow("custom: none") << 4 << -1;
    }

    void scheduleTypeShowsItsGroup() {
        QFETCH(int, type);
        QFETCH(int, visibleGroup);
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        JobEditor* editor = Editor();
        // Entered in the daily fields before the type changes. The groups are different views of
        // one stored hour and minute, which is what the checks at the end rely on.
        editor->HourField(Group::Daily)->setValue(9);
        editor->MinuteField(Group::Daily)->setValue(45);

        editor->ScheduleTypeList()->setCurrentIndex(type);
        QCOMPARE(_viewModel->EditingJob()->ScheduleTypeIndex(), type);
        // Every type but Custom has a group of its own.
        for (int group = 0; group < int(Group::Custom); ++group) {
            // The outer Group is the editor's method, the inner one the enum alias that turns the
            // loop's number into a schedule type.
            QCOMPARE(editor->Group(Group(group))->isVisibleTo(editor), group == visibleGroup);
        }
        // The hour and minute chosen before stay, whichever group shows them.
        QCOMPARE(_viewModel->EditingJob()->ScheduleHour(), 9);
        QCOMPARE(_viewModel->EditingJob()->ScheduleMinute(), 45);
        // For the custom row there is no group whose field could be read, and -1 is no valid type
        // to ask for.
        if (visibleGroup >= 0) {
            QCOMPARE(editor->MinuteField(Group(visibleGroup))->text(), u"45"_s);
        }
    }

    void clearedNumberFieldsStoreTheirEmptyValue_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("emptyValue");
        QTest::addColumn<QString>("shownAfterwards");

        QTest::newRow("hour") << u"hour"_s << 0 << u"00"_s;
        QTest::newRow("minute") << u"minute"_s << 0 << u"00"_s;
        // Days of the month start at 1, so an emptied field stands for 1 and not 0. Unlike hours
        // and minutes it is shown without padding.
        QTest::newRow("day of the month") << u"day"_s << 1 << u"1"_s;
        QTest::newRow("log count") << u"logs"_s << 5000 << u"5000"_s;
    }

    void clearedNumberFieldsStoreTheirEmptyValue() {
        QFETCH(QString, field);
        QFETCH(int, emptyValue);
        QFETCH(QString, shownAfterwards);
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        JobEditor* editor = Editor();
        // The monthly group has hour, minute and day fields together, so one schedule type serves
        // all three rows.
        editor->ScheduleTypeList()->setCurrentIndex(3);
        JobConfig* job = _viewModel->EditingJob();
        // The stored 7, 30, 15 and 20000 all differ from the empty values 0, 0, 1 and 5000.
        // Clearing therefore has to change something for the test to pass.
        job->SetScheduleHour(7);
        job->SetScheduleMinute(30);
        job->SetScheduleDayOfMonth(15);
        _viewModel->Settings()->SetMaxLogCount(20000);

        NumberField* number = nullptr;
        // Kept as a function so that each call reads the stored value afresh, before and after the
        // field is cleared.
        std::function<int()> stored;
        if (field == u"hour") {
            number = editor->HourField(Group::Monthly);
            stored = [job] { return job->ScheduleHour(); };
        } else if (field == u"minute") {
            number = editor->MinuteField(Group::Monthly);
            stored = [job] { return job->ScheduleMinute(); };
        } else if (field == u"day") {
            number = editor->DayOfMonthField();
            stored = [job] { return job->ScheduleDayOfMonth(); };
        } else {
            // The log count is on another tab, which must be the current one before its field can
            // be used as a user would.
            _window->Tabs()->setCurrentIndex(2);
            number = _window->SettingsTab()->MaxLogCountField();
            stored = [this] { return _viewModel->Settings()->MaxLogCount(); };
        }
        // Guards the test itself: if the value already equalled the empty value, the checks below
        // would pass without clearing having any effect.
        QVERIFY(stored() != emptyValue);

        Clear(number);
        // While the field keeps the focus it stays blank, although the value it stands for is
        // stored at once. Filling it in too early would get in the way of someone about to type a
        // new number.
        QCOMPARE(number->text(), QString());
        QCOMPARE(stored(), emptyValue);
        // Leaving the field shows the value it stands for.
        _window->JobTab()->JobList()->setFocus();
        editor->NameField()->setFocus();
        QCOMPARE(number->text(), shownAfterwards);
        QCOMPARE(stored(), emptyValue);
    }

    void invalidInputDisablesSaveButNotDiscard_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("isValid");

        QTest::newRow("valid") << u"Photos"_s << u"/data/a"_s << u"/backup/a"_s << true;
        QTest::newRow("blank name") << u"   "_s << u"/data/a"_s << u"/backup/a"_s << false;
        QTest::newRow("no source") << u"Photos"_s << u""_s << u"/backup/a"_s << false;
        // The two paths differ by a trailing slash alone and must count as the same folder, so a
        // plain comparison of the strings would not be enough to reject them.
        QTest::newRow("same folder twice") << u"Photos"_s << u"/data/a"_s << u"/data/a/"_s << false;
    }

    void invalidInputDisablesSaveButNotDiscard() {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(bool, isValid);
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        JobEditor* editor = Editor();

        // Typed through the widgets, so the state of the Save button has to follow the key presses
        // without any other prompt.
        Retype(editor->NameField(), name);
        Retype(editor->SourceField(), source);
        Retype(editor->DestinationField(), destination);
        QCOMPARE(editor->SaveButton()->isEnabled(), isValid);
        QVERIFY(editor->DiscardButton()->isEnabled());

        // Discarding brings back the saved job, which is valid, so Save must be enabled again
        // whatever the row had typed.
        QTest::mouseClick(editor->DiscardButton(), Qt::LeftButton);
        QCOMPARE(editor->NameField()->text(), u"Photos"_s);
        QVERIFY(editor->SaveButton()->isEnabled());
        QCOMPARE(_window->StatusLine()->text(), u"Changes discarded."_s);
    }

    void cronFieldShowsWhyItsTextCannotBeUsed() {
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        JobEditor* editor = Editor();
        // Index 4 is the custom schedule, the type that takes its times from the cron expression.
        editor->ScheduleTypeList()->setCurrentIndex(4);
        QLineEdit* cron = editor->CronField();

        // Minutes run from 0 to 59, so 61 cannot be used. The message has to name the offending
        // value, not just say that something is wrong.
        Retype(cron, u"61 * * * *"_s);
        // isHidden reads the label's own flag, so the answer does not depend on whether the
        // sections around the label are unfolded.
        QVERIFY(!editor->CronErrorLabel()->isHidden());
        QCOMPARE(editor->CronErrorLabel()->text(), _viewModel->EditingCronError());
        QVERIFY(editor->CronErrorLabel()->text().contains(u"61"_s));

        // A valid expression with a step and a day name: 02:00, 02:15, 02:30 and 02:45 on Mondays.
        // Correcting the text must take the message away again.
        Retype(cron, u"*/15 2 * * MON"_s);
        QVERIFY(editor->CronErrorLabel()->isHidden());
    }

    void ctrlSSavesTheEditedJob() {
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        QLineEdit* name = Editor()->NameField();
        name->setFocus();
        QTest::keyClicks(name, u" weekly"_s);
        // Sent to the field being edited, not to the window, since the shortcut has to work while
        // the user is still typing there.
        QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
        // Looks at the listed job, which changes on saving, and not at the working copy, which
        // would hold the new name anyway.
        QCOMPARE(_viewModel->Jobs()->At(0)->Name(), u"Photos weekly"_s);
    }

    void everyButtonIsReachableInLayoutOrder() {
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        // findChildren searches all levels, so buttons on tabs that are not showing are checked as
        // well.
        for (QAbstractButton* button : _window->findChildren<QAbstractButton*>()) {
            // The grid's corner and the tab bar's scroll arrows belong to their views, which
            // the keyboard drives themselves.
            if (qobject_cast<QAbstractItemView*>(button->parent()) ||
                qobject_cast<QTabBar*>(button->parent())) {
                continue;
            }
            QVERIFY2(button->focusPolicy() & Qt::TabFocus, qPrintable(button->text()));
        }
        JobEditor* editor = Editor();
        const QList<QWidget*> layoutOrder = {
            editor->NameField(),
            editor->SourceField(),
            editor->BrowseSourceButton(),
            editor->DestinationField(),
            editor->BrowseDestinationButton(),
            editor->BackupModeList(),
            editor->OptimizeModeList(),
            editor->ThreadModeList(),
            editor->CompressionCheck(),
            editor->BackupModeCheck(),
            editor->OptionsSection()->Header(),
            editor->ScheduleTypeList(),
            editor->CronSection()->Header(),
            editor->EnableScheduleCheck(),
            editor->DiscardButton(),
            editor->SaveButton(),
        };
        QList<QWidget*> chain;
        QWidget* widget = editor->NameField();
        // The focus chain is a ring, so the walk ends when it comes back to the name field, which
        // is at position 0.
        do {
            chain.append(widget);
            widget = widget->nextInFocusChain();
        } while (widget != editor->NameField());
        // Starting at -1 lets the name field pass at position 0. A widget missing from the chain
        // gives indexOf -1, which is not greater than `previous`, so it fails here too. Other
        // widgets may stand between the expected ones, as just their order is compared.
        qsizetype previous = -1;
        for (QWidget* expected : layoutOrder) {
            const qsizetype position = chain.indexOf(expected);
            QVERIFY(position > previous);
            previous = position;
        }
    }

    void logCounterAndNewestFirst_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<int>("entries");

        QTest::newRow("English, three") << QLocale(QLocale::English) << 3;
        QTest::newRow("Japanese, empty") << QLocale(QLocale::Japanese) << 0;
        QTest::newRow("Japanese, three") << QLocale(QLocale::Japanese) << 3;
    }

    void logCounterAndNewestFirst() {
        QFETCH(QLocale, culture);
        QFETCH(int, entries);
        // Set before Open, so that the window is built and the log loaded in the row's language.
        AppStrings::SetCulture(culture);
        const QDateTime now = QDateTime::currentDateTime();
        // Deliberately out of order in time, so the grid cannot pass by showing the entries in the
        // order of the file.
        const QList<ErrorLogItem> all = {LogEntry(now.addSecs(-60), u"middle"_s),
                                         LogEntry(now.addSecs(-30), u"newest"_s),
                                         LogEntry(now.addSecs(-90), u"oldest"_s)};
        // With 0 entries the list is empty and Open writes no log file, which covers starting
        // without one.
        QVERIFY(Open(all.first(entries)));
        LogTab* tab = _window->LogsTab();
        // The counter is expected in this English form in the Japanese rows too, unlike the export
        // button's text, which is compared with AppStrings.
        QCOMPARE(tab->Counter()->text(), u"Total: %1"_s.arg(entries));
        if (entries > 0) {
            const QAbstractItemModel* grid = tab->Grid()->model();
            // Column 3 holds the message, the one text that differs between these entries.
            QCOMPARE(grid->index(0, 3).data().toString(), u"newest"_s);
            QCOMPARE(grid->index(2, 3).data().toString(), u"oldest"_s);
        }
        // The counter may follow a little later, so it is waited for. Once it has changed, the new
        // entry must be in the top row.
        _viewModel->AddLog(u"Nightly"_s, u"-"_s, u"added"_s, ErrorLogItem::LogTypeInfo());
        QTRY_COMPARE_WITH_TIMEOUT(tab->Counter()->text(), u"Total: %1"_s.arg(entries + 1),
                                  ProcessWait);
        QCOMPARE(tab->Grid()->model()->index(0, 3).data().toString(), u"added"_s);
        QCOMPARE(tab->ExportButton()->text(), AppStrings::BtnExportCsv());
        QCOMPARE(tab->Grid()->columnWidth(0), 110);
        QCOMPARE(tab->Grid()->columnWidth(3), 250);
        QVERIFY(tab->Grid()->editTriggers() == QAbstractItemView::NoEditTriggers);
    }

    void exportWritesTheCsvThroughTheDialog_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }

    void exportWritesTheCsvThroughTheDialog() {
        QFETCH(bool, accept);
        QVERIFY(Open({LogEntry(QDateTime::currentDateTime(), u"copied"_s)}));
        _window->Tabs()->setCurrentIndex(1);
        QTest::mouseClick(_window->LogsTab()->ExportButton(), Qt::LeftButton);

        // Clicking the button does not block until the dialog is closed, so the test can carry on
        // and operate the dialog itself.
        QFileDialog* dialog = OpenFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), AppStrings::ExportLogsTitle());
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->defaultSuffix(), u"csv"_s);
        QVERIFY(dialog->nameFilters().constFirst().endsWith(u"(*.csv)"_s));
        // The button stays disabled while the dialog is open, so a second export cannot be started
        // meanwhile. The check near the end wants it back after saving and after cancelling.
        QVERIFY(!_window->LogsTab()->ExportButton()->isEnabled());
        const QString path = _data->filePath(u"export.csv"_s);
        if (accept) {
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog. Calling it through the
            // base class is allowed and, being virtual, still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
            // Writing goes on after the dialog has closed, so the file is waited for and not
            // expected at once.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), ProcessWait);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file starts with the UTF-8 byte order mark EF BB BF, then the header row ended
            // by CR LF. The last escape may run straight into "Timestamp" because T is not a
            // hexadecimal digit.
            QVERIFY(file.readAll().startsWith(
                "\xEF\xBB\xBFTimestamp,LogType,JobName,Message,FilePath\r\n"));
            QTRY_COMPARE_WITH_TIMEOUT(_window->StatusLine()->text(),
                                      AppStrings::StatusLogsExported(), ProcessWait);
        } else {
            dialog->reject();
        }
        QTRY_VERIFY_WITH_TIMEOUT(_window->LogsTab()->ExportButton()->isEnabled(), ProcessWait);
        // On the cancelled row this proves that no file was written, since `accept` is then false.
        QCOMPARE(QFile::exists(path), accept);
    }

    void folderPickersFillTheWorkingCopy_data() {
        QTest::addColumn<bool>("isSource");
        QTest::addColumn<bool>("accept");

        QTest::newRow("source chosen") << true << true;
        QTest::newRow("destination chosen") << false << true;
        QTest::newRow("source cancelled") << true << false;
    }

    void folderPickersFillTheWorkingCopy() {
        QFETCH(bool, isSource);
        QFETCH(bool, accept);
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        JobEditor* editor = Editor();
        // The folder has to exist, because the dialog is in directory mode and is asked to select
        // it.
        QVERIFY(QDir(_data->path()).mkdir(u"chosen"_s));
        const QString chosen = _data->filePath(u"chosen"_s);

        QTest::mouseClick(isSource ? editor->BrowseSourceButton()
                                   : editor->BrowseDestinationButton(),
                          Qt::LeftButton);
        QFileDialog* dialog = OpenFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(),
                 isSource ? AppStrings::DialogSelectSource() : AppStrings::DialogSelectDest());
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        if (accept) {
            dialog->selectFile(chosen);
            // Goes through QDialog because QFileDialog declares accept() as protected.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        const JobConfig* job = _viewModel->EditingJob();
        // The field shows the folder as the system writes it (backslashes on Windows).
        const QString expected = accept ? QDir::toNativeSeparators(chosen)
                                        : (isSource ? u"/data/Photos"_s : u"/backup/Photos"_s);
        QTRY_COMPARE_WITH_TIMEOUT(isSource ? job->SourcePath() : job->DestinationPath(), expected,
                                  ProcessWait);
        // The field has to agree with the working copy, so a change made by the picker must reach
        // the widget as well.
        QCOMPARE((isSource ? editor->SourceField() : editor->DestinationField())->text(), expected);
        // Only the working copy changes.
        QCOMPARE(_viewModel->SelectedJob()->SourcePath(), u"/data/Photos"_s);
    }

    void qrPanelAppearsOnceImagesExist() {
        QVERIFY(Open());
        GeneralSettingsTab* settings = _window->SettingsTab();
        _window->Tabs()->setCurrentIndex(2);
        // A fresh data folder already comes with a topic, so the panel is hidden at first for want
        // of images and not for want of a topic.
        QVERIFY(!_viewModel->RawNtfyTopic().isEmpty());
        QCOMPARE(settings->TopicField()->text(), _viewModel->RawNtfyTopic());
        QVERIFY(!settings->QrPanel()->isVisible());

        // Moving the fake clock on by 300 ms is what lets the images be made. The wait that
        // follows is in real time.
        _clock->Advance(300ms);
        QTRY_VERIFY_WITH_TIMEOUT(settings->QrPanel()->isVisible(), ProcessWait);
        QCOMPARE(settings->DeepLinkImage()->pixmap().size(), QSize(90, 90));
        QCOMPARE(settings->WebLinkImage()->pixmap().size(), QSize(90, 90));

        // Emptying the topic takes the codes away at once.
        settings->TopicField()->setFocus();
        settings->TopicField()->selectAll();
        QTest::keyClick(settings->TopicField(), Qt::Key_Delete);
        QCOMPARE(_viewModel->RawNtfyTopic(), QString());
        // The clock is not moved here, so hiding the panel must not depend on the delay that
        // applies to showing it.
        QVERIFY(!settings->QrPanel()->isVisible());
    }

    void openBrowserButtonOpensTheTopicPage_data() {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QList<QUrl>>("opened");

        // The outer spaces are dropped, the inner space becomes %20 and # becomes %23. Left as it
        // is, # would start the fragment of the address and cut the topic short.
        QTest::newRow("trimmed and encoded")
            << u"  backup alerts#2 "_s
            << QList<QUrl>{QUrl(u"https://ntfy.sh/backup%20alerts%232"_s)};
        QTest::newRow("blank: nothing") << u"   "_s << QList<QUrl>{};
    }

    void openBrowserButtonOpensTheTopicPage() {
        QFETCH(QString, topic);
        QFETCH(QList<QUrl>, opened);
        QVERIFY(Open());
        _window->Tabs()->setCurrentIndex(2);
        UrlRecorder recorder;
        // Sends https addresses to the recorder, so no real browser is started while the test
        // runs.
        QDesktopServices::setUrlHandler(u"https"_s, &recorder, "Open");
        GeneralSettingsTab* settings = _window->SettingsTab();
        settings->TopicField()->setFocus();
        settings->TopicField()->selectAll();
        QTest::keyClick(settings->TopicField(), Qt::Key_Delete);
        QTest::keyClicks(settings->TopicField(), topic);
        // The controller keeps the text just as typed, outer spaces included. Trimming and
        // encoding belong to building the address.
        QCOMPARE(_viewModel->RawNtfyTopic(), topic);

        QTest::mouseClick(settings->OpenBrowserButton(), Qt::LeftButton);
        // Taken back before the comparison, because a failing QCOMPARE returns from the test at
        // once and the handler would stay registered.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(recorder.Opened, opened);
    }

    void webhookIsMaskedUntilRevealed() {
        QVERIFY(Open());
        _window->Tabs()->setCurrentIndex(2);
        GeneralSettingsTab* settings = _window->SettingsTab();
        QCOMPARE(settings->WebhookField()->echoMode(), QLineEdit::Password);
        QCOMPARE(settings->TopicField()->echoMode(), QLineEdit::Normal);
        settings->WebhookField()->setFocus();
        QTest::keyClicks(settings->WebhookField(), u"https://hooks.example/services/T1/B2/c3"_s);
        // Masking concerns the display alone; the controller receives the text in full.
        QCOMPARE(_viewModel->RawSlackWebhookUrl(), u"https://hooks.example/services/T1/B2/c3"_s);

        QTest::mouseClick(settings->RevealWebhookButton(), Qt::LeftButton);
        QCOMPARE(settings->WebhookField()->echoMode(), QLineEdit::Normal);
        // The button toggles: the first click reveals the text and the second masks it again.
        QTest::mouseClick(settings->RevealWebhookButton(), Qt::LeftButton);
        QCOMPARE(settings->WebhookField()->echoMode(), QLineEdit::Password);
    }

    void settingsFollowTheLoadedRecord() {
        QVERIFY(Open());
        GeneralSettingsTab* settings = _window->SettingsTab();
        QCOMPARE(settings->PreventSleepCheck()->isChecked(),
                 _viewModel->Settings()->PreventSleepAlways());
        QCOMPARE(settings->MaxLogCountField()->text(), u"5000"_s);
        // Clicking a box must change the settings, and changing the settings further down must
        // move a box, so both directions of the binding are covered.
        settings->UseNtfyCheck()->click();
        QVERIFY(_viewModel->Settings()->UseNtfy());
        settings->UseSlackCheck()->click();
        QVERIFY(_viewModel->Settings()->UseSlack());
        _viewModel->Settings()->SetPreventSleepAlways(false);
        QVERIFY(!settings->PreventSleepCheck()->isChecked());

        // The catch-up of missed runs: off until asked for, its hint beside it.
        QCOMPARE(settings->RunMissedOnStartCheck()->text(), AppStrings::ChkRunMissedOnStart());
        QVERIFY(!settings->RunMissedOnStartCheck()->isChecked());
        settings->RunMissedOnStartCheck()->click();
        QVERIFY(_viewModel->Settings()->UseMissedRunCatchUp());
        _viewModel->Settings()->SetUseMissedRunCatchUp(false);
        QVERIFY(!settings->RunMissedOnStartCheck()->isChecked());
        // The hints are found by their text. The same list of labels serves the second hint at the
        // end of the test.
        const QList<QLabel*> labels = settings->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text() == AppStrings::HintRunMissedOnStart();
        }));

        // Desktop notifications: failures only until another choice is made, in list order.
        QComboBox* notifications = settings->DesktopNotificationsList();
        // The texts fix the meaning of the stored index: 0 is failures, 1 every run and 2 off.
        // Reordering the list would change what a saved index means.
        QCOMPARE(notifications->count(), 3);
        QCOMPARE(notifications->itemText(0), AppStrings::OptDesktopNotifyFailures());
        QCOMPARE(notifications->itemText(1), AppStrings::OptDesktopNotifyEveryRun());
        QCOMPARE(notifications->itemText(2), AppStrings::OptDesktopNotifyOff());
        QCOMPARE(notifications->currentIndex(), 0);
        notifications->setCurrentIndex(2);
        QCOMPARE(_viewModel->Settings()->EffectiveDesktopNotificationMode(),
                 AppSettings::DesktopNotificationMode::Off);
        _viewModel->Settings()->SetDesktopNotificationModeIndex(1);
        QCOMPARE(notifications->currentIndex(), 1);
        // An index from a later version shows the mode in force.
        _viewModel->Settings()->SetDesktopNotificationModeIndex(7);
        // The list has indexes 0 to 2, so 7 matches none of them and falls back to failures. It
        // stood at 1 before, so the fallback shows as a real change.
        QCOMPARE(notifications->currentIndex(), 0);
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text() == AppStrings::HintDesktopNotifications();
        }));
    }

    void jobListShowsTheNextRunOnlyWhileEnabled_data() {
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<bool>("hasNextRun");
        QTest::addColumn<bool>("isUnusable");
        QTest::addColumn<QString>("line");

        QTest::newRow("enabled, next run known")
            << true << true << false << u"⏰ 2026/12/21 03:05"_s;
        QTest::newRow("enabled, not yet computed") << true << false << false << QString();
        // A next run time is known here but must not be shown, because the schedule is switched
        // off.
        QTest::newRow("switched off") << false << true << false << QString();
        QTest::newRow("enabled, schedule never runs")
            << true << false << true << u"⚠ Schedule will never run"_s;
        QTest::newRow("switched off, schedule never runs") << false << false << true << QString();
    }

    void jobListShowsTheNextRunOnlyWhileEnabled() {
        QFETCH(bool, isEnabled);
        QFETCH(bool, hasNextRun);
        QFETCH(bool, isUnusable);
        QFETCH(QString, line);
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        QListView* list = _window->JobTab()->JobList();
        const QModelIndex item = _viewModel->Jobs()->index(0);
        // Measured while the row has no extra line, as the base for the comparison at the end.
        const int plainHeight = list->visualRect(item).height();

        JobConfig* job = _viewModel->Jobs()->At(0);
        job->SetIsEnabled(isEnabled);
        if (hasNextRun) {
            job->SetNextRunTime(QDateTime(QDate(2026, 12, 21), QTime(3, 5)));
        }
        job->SetIsScheduleUnusable(isUnusable);
        QCOMPARE(JobListDelegate::NextRunText(item), line);
        // The warning needs both: a schedule that cannot run is of no concern while it is switched
        // off.
        QCOMPARE(JobListDelegate::IsNextRunWarning(item), isEnabled && isUnusable);
        // The row grows by the line it shows, at once.
        QTRY_COMPARE_WITH_TIMEOUT(list->visualRect(item).height() > plainHeight, !line.isEmpty(),
                                  ProcessWait);
    }

    // Switching many schedules on at once, as the start-up does, has every watcher publish a
    // next run time in the same turn of the event loop. Each layout of the list measures every
    // row; a layout per change made the start-up grow with enabled × listed jobs. The view may
    // lay out again on its own (a paint, a resize), a few times, but not once per job.
    void aBurstOfNextRunTimesIsNotLaidOutPerJob() {
        QVERIFY(Open());
        QStringList names;
        for (int i = 0; i < 40; ++i) {
            names.append(u"Job "_s + QString::number(i));
        }
        AddJobs(names);
        QListView* list = _window->JobTab()->JobList();
        CountingJobListDelegate delegate;
        QAbstractItemDelegate* original = list->itemDelegate();
        // The list does not take ownership of a delegate, so this one on the stack must be out of
        // use before it is destroyed. The guard below is declared after the delegate and therefore
        // runs first, also when a failing check returns early.
        list->setItemDelegate(&delegate);
        const auto restoreDelegate =
            qScopeGuard([list, original] { list->setItemDelegate(original); });
        // Lays the list out now with the counting delegate, so the plain height is settled and
        // this layout is not counted later.
        list->doItemsLayout();
        const QModelIndex last = _viewModel->Jobs()->index(int(names.size()) - 1);
        const int plainHeight = list->visualRect(last).height();

        delegate.SizeHints = 0;
        // No events are processed between these calls, so the changes pile up as they do in a
        // start-up.
        for (int row = 0; row < names.size(); ++row) {
            _viewModel->Jobs()->At(row)->SetIsEnabled(true);
        }
        // A taller last row shows that its next run time has arrived and been laid out.
        QTRY_VERIFY_WITH_TIMEOUT(list->visualRect(last).height() > plainHeight, ProcessWait);
        // With 40 jobs the limit is 200 sizes, that is five layouts of the whole list. One layout
        // for each change would come to 40 × 40 = 1600.
        QVERIFY2(delegate.SizeHints <= 5 * names.size(),
                 qPrintable(u"%1 row sizes asked for"_s.arg(delegate.SizeHints)));
    }

    // The watcher finds that a saved schedule will never run: the list says so in place of the
    // next run, in the window's language, until a usable schedule is saved.
    void jobListWarnsOfAScheduleThatNeverRuns_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<QString>("warning");
        QTest::newRow("English") << QLocale(QLocale::English) << u"⚠ Schedule will never run"_s;
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese)
                                  << u"⚠ スケジュールが実行されません"_s;
    }

    void jobListWarnsOfAScheduleThatNeverRuns() {
        QFETCH(QLocale, culture);
        QFETCH(QString, warning);
        AppStrings::SetCulture(culture);
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        ClickJob(0);
        JobEditor* editor = Editor();
        editor->ScheduleTypeList()->setCurrentIndex(4);
        // The 30th of February: every field is within its range, so the expression is accepted,
        // yet no date ever matches it.
        Retype(editor->CronField(), u"0 0 30 2 *"_s);
        // The warning is shown for enabled schedules, so without this the row would stay plain.
        editor->EnableScheduleCheck()->setChecked(true);
        QTest::mouseClick(editor->SaveButton(), Qt::LeftButton);
        const QModelIndex item = _viewModel->Jobs()->index(0);
        // The watcher judges the saved schedule and its finding comes in later, so the text is
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(JobListDelegate::NextRunText(item), warning, ProcessWait);
        QVERIFY(JobListDelegate::IsNextRunWarning(item));

        // Daily at 03:00, which does come round. The schedule is still enabled from before, so the
        // next run takes the warning's place.
        Retype(editor->CronField(), u"0 3 * * *"_s);
        QTest::mouseClick(editor->SaveButton(), Qt::LeftButton);
        // Just the symbol is compared, as the date after it depends on the day the test runs.
        QTRY_VERIFY_WITH_TIMEOUT(JobListDelegate::NextRunText(item).startsWith(u"⏰ "_s),
                                 ProcessWait);
        QVERIFY(!JobListDelegate::IsNextRunWarning(item));
    }

    // The list keeps its column on the left, with or without the editor beside it.
    void jobListStaysInTheLeftColumn() {
        QVERIFY(Open());
        AddJobs({u"Photos"_s});
        JobSettingsTab* tab = _window->JobTab();
        QListView* list = tab->JobList();
        // The list may sit inside other widgets, so its corner is mapped to the tab's coordinates
        // before positions are compared.
        const auto listArea = [tab, list] {
            return QRect(list->mapTo(tab, QPoint(0, 0)), list->size());
        };
        QTRY_COMPARE(listArea().left(), 0);
        const QRect alone = listArea();
        QVERIFY2(alone.width() <= 280, qPrintable(QString::number(alone.width())));
        // More than 560 pixels of tab show that the list is narrow by its own limit and not
        // because the tab has no room for it.
        QVERIFY(tab->width() > 2 * 280);

        ClickJob(0);
        QVERIFY(tab->EditorArea()->isVisible());
        // Showing the editor lays the tab out again, so the position is compared repeatedly until
        // it settles. It must end up exactly where it was without the editor.
        QTRY_COMPARE(listArea(), alone);
        QVERIFY(tab->EditorArea()->geometry().left() >= alone.right());

        QTest::mouseClick(tab->DeleteButton(), Qt::LeftButton);
        QVERIFY(!tab->EditorArea()->isVisible());
        // Delivers the pending layout request first. Otherwise the comparison could succeed at
        // once on the old geometry, before the hidden editor's space is given away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTRY_COMPARE(listArea(), alone);
    }

    // No status text, however long and however many lines, changes the window's size: the line
    // shows the start and the end of it.
    void statusLineNeverResizesTheWindow_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shownStart");
        QTest::addColumn<QString>("shownEnd");

        // Over three thousand characters in one line, far more than a window 980 pixels wide can
        // show.
        const QString path =
            u"/home/me/"_s + u"a-rather-long-folder-name/"_s.repeated(120) + u"photo.jpg"_s;
        QTest::newRow("progress with a long path")
            << u"[Photos Processed: 12] "_s + path << u"[Photos Processed: 12] /home/"_s
            << u"/photo.jpg"_s;
        // The line breaks must be folded for a single line: "first line\r\nfirst line" is shown as
        // "first line first line", with one space for the two characters.
        QTest::newRow("many lines") << u"first line\r\n"_s.repeated(60) + u"last line"_s
                                    << u"first line first line"_s << u"first line last line"_s;
    }

    void statusLineNeverResizesTheWindow() {
        QFETCH(QString, message);
        QFETCH(QString, shownStart);
        QFETCH(QString, shownEnd);
        QVERIFY(Open());
        const QSize size = _window->size();
        ElidingLabel* status = _window->StatusLine();
        const int statusHeight = status->height();

        _viewModel->SetStatusMessage(message);
        // A size request climbs one layout per round: the band's, the centre's, the window's.
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }

        QCOMPARE(_window->size(), size);
        // The size staying the same is not enough: a minimum above the current width would make
        // the window grow at a later layout or keep the user from narrowing it.
        QVERIFY(_window->minimumSize().width() <= size.width());
        QVERIFY(_window->minimumSizeHint().width() <= size.width());
        QCOMPARE(status->height(), statusHeight);
        QVERIFY(status->mapTo(_window.get(), QPoint(status->width(), 0)).x() <= size.width());
        // The label keeps the whole message; ShownText is the shortened form that is painted.
        QCOMPARE(status->text(), message);
        const QString shown = status->ShownText();
        QVERIFY2(shown.startsWith(shownStart) && shown.endsWith(shownEnd), qPrintable(shown));
        // U+2026 is the ellipsis that marks the text left out in the middle.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(status->fontMetrics().horizontalAdvance(shown) <= status->contentsRect().width());
    }

    // Names and other user text show as written, never as markup.
    void userTextShowsAsPlainText() {
        QVERIFY(Open());
        const QString name = u"report<b>final</b>.txt"_s;
        AddJobs({name});
        // Saving in AddJobs set this message, so the name with its tags has gone through the
        // status line unchanged.
        QCOMPARE(_window->StatusLine()->ShownText(),
                 u"Settings saved for 'report<b>final</b>.txt'"_s);
        ClickJob(0);
        JobEditor* editor = Editor();
        editor->ScheduleTypeList()->setCurrentIndex(4);
        editor->CronSection()->SetExpanded(true);
        // "<b>5" is no valid minute, so the error message quotes it, and the quoted tag must come
        // out as typed.
        Retype(editor->CronField(), u"<b>5 * * * *"_s);
        QVERIFY(editor->CronErrorLabel()->text().contains(u"\"<b>5\""_s));

        for (const QLabel* label : _window->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                // A QLabel left at its default format guesses from the text and would render such
                // tags. Labels without text are skipped, as they show nothing yet.
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
            }
        }
    }

    void runShowsCancelAndAMovingBarUntilTheRunEnds() {
        // Under Wine /bin/sh exists too (the Unix root is a drive), yet Windows starts no script.
        if (QSysInfo::kernelType() == u"winnt"_s || !QFileInfo::exists(u"/bin/sh"_s)) {
            QSKIP("its robocopy is a shell script, which only a Unix system starts");
        }
        // A robocopy that runs until it is cancelled.
        const QTemporaryDir bin;
        QFile robocopy(bin.filePath(u"robocopy"_s));
        QVERIFY(robocopy.open(QIODevice::WriteOnly));
        // With exec the shell turns into sleep instead of starting it as a child, so cancelling
        // ends a single process and leaves nothing running behind it.
        robocopy.write("#!/bin/sh\nexec sleep 30\n");
        robocopy.close();
        // The system starts a script by its path only when its execute permission is set.
        QVERIFY(robocopy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        MainWindowViewModel::Programs programs = MainWindowViewModel::Programs::ByName();
        // Just this program is replaced by its full path; the others are still found by name.
        programs.Robocopy = robocopy.fileName();
        QVERIFY(Open({}, programs));
        AddJobs({u"Photos"_s, u"Music"_s});
        ClickJob(0);
        JobEditor* editor = Editor();
        QVERIFY(editor->RunNowButton()->isEnabled());
        QVERIFY(!editor->CancelExecutionButton()->isVisibleTo(editor));
        // An idle bar has a fixed range up to 100. While a job runs the maximum is 0, which makes
        // a QProgressBar starting at 0 show a moving busy indicator.
        QCOMPARE(_window->ProgressBar()->maximum(), 100);

        QTest::mouseClick(editor->RunNowButton(), Qt::LeftButton);
        // The run starts through a real process, so each sign of it is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(editor->CancelExecutionButton()->isVisibleTo(editor), ProcessWait);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->RunNowButton()->isEnabled(), ProcessWait);
        QTRY_COMPARE_WITH_TIMEOUT(_window->ProgressBar()->maximum(), 0, ProcessWait);

        // Another job is not the one running.
        ClickJob(1);
        // The cancel button belongs to the job that is running, so it goes away with another job
        // selected and comes back with the first one.
        QVERIFY(!editor->CancelExecutionButton()->isVisibleTo(editor));
        ClickJob(0);
        QVERIFY(editor->CancelExecutionButton()->isVisibleTo(editor));

        QTest::mouseClick(editor->CancelExecutionButton(), Qt::LeftButton);
        // Ten seconds on purpose, and not ProcessWait: the script ends by itself after 30 seconds,
        // so a longer limit would also pass if cancelling did nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->CancelExecutionButton()->isVisibleTo(editor), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(editor->RunNowButton()->isEnabled(), ProcessWait);
        QTRY_COMPARE_WITH_TIMEOUT(_window->ProgressBar()->maximum(), 100, ProcessWait);
    }
};

// Creates the QApplication that the widgets need and runs the tests. The .moc file is included
// after it because classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
