/*
 * Drives the App object through start, tray use and exit, each test with an App of its own inside
 * one shared QApplication. OnFrameworkInitializationCompleted is called with an argument list in
 * place of a real command line, and tray clicks are imitated by emitting signals or calling the
 * handlers. Checks made directly after a call expect the effect at once, while QTRY checks let the
 * event loop run until queued or awaited work is done.
 */
#include "app/App.h"

#include "app/Program.h"
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/text/AppStrings.h"
#include "ui/viewmodel/JobHealthMonitor.h"
#include "ui/viewmodel/MainWindowViewModel.h"
#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QCoroSignal>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// Lets a test decide when an exit step finishes.
class Gate : public QObject {
    Q_OBJECT

public:
    // A signal is not remembered: Open has an effect only on a step that is already waiting for
    // Opened.
    void Open() { Q_EMIT Opened(); }

Q_SIGNALS:
    void Opened();
};

} // namespace

class AppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The language is fixed before any App exists, because captions are read when the window and
    // menu are built and later tests compare them with English text.
    void initTestCase() {
        AppStrings::SetCulture(QLocale(QLocale::English));
        Program::ConfigureApplication(*qApp);
    }

    // Only an argument equal to "--hidden" hides the window, at whatever place after the program
    // path. Other case, a single dash, an added value or a trailing blank leave it visible.
    void startsVisibleUnlessHidden_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("isVisible");

        QTest::newRow("no switch") << QStringList{u"/opt/quillmere"_s} << true;
        QTest::newRow("--hidden") << QStringList{u"/opt/quillmere"_s, u"--hidden"_s} << false;
        QTest::newRow("--hidden among others")
            << QStringList{u"/opt/quillmere"_s, u"-x"_s, u"--hidden"_s, u"y"_s} << false;
        QTest::newRow("--HIDDEN") << QStringList{u"/opt/quillmere"_s, u"--HIDDEN"_s} << true;
        QTest::newRow("-hidden") << QStringList{u"/opt/quillmere"_s, u"-hidden"_s} << true;
        QTest::newRow("--hidden=1") << QStringList{u"/opt/quillmere"_s, u"--hidden=1"_s} << true;
        QTest::newRow("with blank") << QStringList{u"/opt/quillmere"_s, u"--hidden "_s} << true;
    }

    void startsVisibleUnlessHidden() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, isVisible);

        App app;
        app.OnFrameworkInitializationCompleted(arguments);
        QVERIFY(app.Window());
        QCOMPARE(app.Window()->isVisible(), isVisible);
        QCOMPARE(app.Window()->DataContext(), app.ViewModel());
        QCOMPARE(app.Window()->windowTitle(), u"Quillmere v1.0.0.0"_s);
        // A hidden window must not end the program, so Qt's own quit on the last closed window has
        // to be off.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
    }

    void openSettingsShowsTheSameWindowAgain() {
        App app;
        app.OnFrameworkInitializationCompleted({u"quillmere"_s, u"--hidden"_s});
        MainWindow* window = app.Window();
        // The name marks this very object. A window created anew could by chance get the same
        // address, but it would not carry the name.
        window->setObjectName(u"the one window"_s);

        app.TrayIcon_Show_Click();
        QVERIFY(window->isVisible());
        // Waits until the window system really shows the window before its state is changed.
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Closing without a tray minimises; Open Settings brings it back to normal.
        window->SetTrayAvailability([] { return false; });
        // close() returns false because the window ignores the close event; the fixed tray answer
        // makes the outcome independent of the desktop the test runs on.
        QVERIFY(!window->close());
        QVERIFY(window->isMinimized());
        app.TrayIcon_Show_Click();
        QVERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());

        window->SetTrayAvailability([] { return true; });
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        app.TrayIcon_Show_Click();
        QVERIFY(window->isVisible());
        QCOMPARE(app.Window(), window);
        QCOMPARE(window->objectName(), u"the one window"_s);
    }

    void openSettingsRestoresTheNormalState_data() {
        QTest::addColumn<Qt::WindowStates>("before");

        QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized);
        QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("maximised, then minimised") << (Qt::WindowMaximized | Qt::WindowMinimized);
    }

    // Open Settings must clear both flags, also when they are combined: a window minimised from
    // the maximised state comes back at normal size, not maximised.
    void openSettingsRestoresTheNormalState() {
        QFETCH(Qt::WindowStates, before);

        App app;
        app.OnFrameworkInitializationCompleted({u"quillmere"_s});
        MainWindow* window = app.Window();
        window->setWindowState(before);
        app.TrayIcon_Show_Click();
        // The mask leaves out other state flags, such as the active one, which depend on the
        // window system.
        QCOMPARE(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized),
                 Qt::WindowStates());
        QVERIFY(window->isVisible());
    }

    void trayIconAndItsMenu() {
        App app;
        app.OnFrameworkInitializationCompleted({u"quillmere"_s, u"--hidden"_s});
        QSystemTrayIcon* tray = app.TrayIcon();
        QCOMPARE(tray->toolTip(), u"Quillmere"_s);
        QVERIFY(!tray->icon().isNull());
        QVERIFY(!QApplication::windowIcon().isNull());

        const QList<QAction*> actions = tray->contextMenu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), AppStrings::Get(u"TrayMenuOpenSettings"));
        QCOMPARE(actions.at(1)->text(), AppStrings::Get(u"TrayMenuExit"));
        QCOMPARE(actions.at(0)->text(), u"Open Settings"_s);
        QCOMPARE(actions.at(1)->text(), u"Exit"_s);

        // Context is the request for the menu and must not open the window; Trigger is the plain
        // click that does.
        Q_EMIT tray->activated(QSystemTrayIcon::Context);
        QVERIFY(!app.Window()->isVisible());
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(app.Window()->isVisible());

        app.Window()->hide();
        actions.at(0)->trigger();
        QVERIFY(app.Window()->isVisible());

        QSignalSpy shutdown(&app, &App::ShutdownRequested);
        actions.at(1)->trigger();
        // Exit runs through awaited steps, so the shutdown request may arrive only after the event
        // loop has run.
        QTRY_COMPARE(shutdown.count(), 1);
        QCOMPARE(shutdown.at(0).at(0).toInt(), 0);
    }

    // Jobs that need attention turn the tray icon into its warning variant and are named in
    // its tooltip, five at most; the icon and tooltip return when none is left.
    void trayShowsJobsThatNeedAttention() {
        App app;
        app.OnFrameworkInitializationCompleted({u"quillmere"_s, u"--hidden"_s});
        QSignalSpy loaded(app.ViewModel(), &MainWindowViewModel::DataLoaded);
        // Loading has to finish first; otherwise jobs that arrive later would shift the positions
        // and counts used below.
        QVERIFY(loaded.wait(10000));
        QSystemTrayIcon* tray = app.TrayIcon();
        const qint64 normalIcon = tray->icon().cacheKey();
        JobListModel* jobs = app.ViewModel()->Jobs();
        // The added jobs start at this index, whatever the list already held.
        const int before = jobs->Count();
        // Seven jobs exceed the limit of five: one title line, five named jobs and "and 2 more"
        // make the seven tooltip lines checked below.
        for (int i = 1; i <= 7; ++i) {
            auto job = std::make_shared<JobConfig>();
            job->SetName(u"Broken %1"_s.arg(i));
            job->SetIsEnabled(true);
            job->SetIsScheduleUnusable(true);
            jobs->Append(job);
        }

        // Checked without waiting, so the tray has to follow the list within the Append call.
        QVERIFY(app.IsTrayWarning());
        QVERIFY(tray->icon().cacheKey() != normalIcon);
        QStringList lines = tray->toolTip().split(u'\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.first(), u"Quillmere"_s);
        QCOMPARE(lines.at(1), u"Broken 1: "_s + AppStrings::LblScheduleUnusable());
        QCOMPARE(lines.last(), u"and 2 more"_s);
        QCOMPARE(jobs->At(before)->AttentionReason(), AppStrings::LblScheduleUnusable());

        while (jobs->Count() > before) {
            // Each removal moves the next added job to the same index, so the index stays fixed.
            jobs->TakeAt(before);
        }
        QVERIFY(!app.IsTrayWarning());
        QCOMPARE(tray->toolTip(), u"Quillmere"_s);
    }

    void exitClosesTheWindowAndFinishesItsStepsFirst_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("shown") << QStringList{u"quillmere"_s};
        QTest::newRow("never shown") << QStringList{u"quillmere"_s, u"--hidden"_s};
    }

    // Exit steps run one after another in the order they were added. The first is held open by the
    // gate, the second fails and the third shows that a failure does not stop the rest; the
    // shutdown request comes after all of them, with code 0.
    void exitClosesTheWindowAndFinishesItsStepsFirst() {
        QFETCH(QStringList, arguments);

        App app;
        app.OnFrameworkInitializationCompleted(arguments);
        Gate gate;
        QStringList ran;
        app.AddExitStep([&]() -> QCoro::Task<> {
            ran.append(u"flush"_s);
            co_await qCoro(&gate, &Gate::Opened);
            ran.append(u"flushed"_s);
        });
        app.AddExitStep([&]() -> QCoro::Task<> {
            ran.append(u"failing"_s);
            throw std::runtime_error("disk full");
            // Never reached, but it makes the lambda a coroutine: the exception is then kept in
            // the returned task and surfaces when that is awaited, instead of leaving the call
            // itself.
            co_return;
        });
        app.AddExitStep([&]() -> QCoro::Task<> {
            ran.append(u"last"_s);
            co_return;
        });
        QSignalSpy shutdown(&app, &App::ShutdownRequested);

        app.TrayIcon_Exit_Click();
        QVERIFY(app.Window()->IsRealClosing());
        QVERIFY(!app.Window()->isVisible());
        QVERIFY(!app.TrayIcon()->isVisible());
        // The first step runs up to its wait within the click; the others must not have started.
        QCOMPARE(ran, QStringList{u"flush"_s});

        // Further requests while the steps run change nothing, Open Settings included.
        app.TrayIcon_Exit_Click();
        app.TrayIcon_Show_Click();
        QVERIFY(!app.Window()->isVisible());
        // Gives queued events a chance to run, so a shutdown request sent too early would be
        // counted.
        QTest::qWait(0);
        QCOMPARE(shutdown.count(), 0);

        gate.Open();
        QTRY_COMPARE(shutdown.count(), 1);
        QCOMPARE(shutdown.at(0).at(0).toInt(), 0);
        QCOMPARE(ran, (QStringList{u"flush"_s, u"flushed"_s, u"failing"_s, u"last"_s}));
    }

    // Constructing App is enough for the theme; no window is started. Lightness runs from 0 to
    // 255, so the limits ask for backgrounds in the darkest quarter and text in the lightest, with
    // disabled text darker than active text.
    void darkStandardTheme() {
        App app;
        QCOMPARE(QApplication::style()->name(), u"fusion"_s);
        const QPalette palette = QApplication::palette();
        QVERIFY(palette.color(QPalette::Window).lightness() < 64);
        QVERIFY(palette.color(QPalette::Base).lightness() < 64);
        QVERIFY(palette.color(QPalette::WindowText).lightness() > 192);
        QVERIFY(palette.color(QPalette::Text).lightness() > 192);
        QVERIFY(palette.color(QPalette::Disabled, QPalette::Text).lightness() <
                palette.color(QPalette::Active, QPalette::Text).lightness());
    }
};

// Creates the QApplication that the widgets and the tray icon need, then runs the slots in their
// declared order.
QTEST_MAIN(AppTest)
#include "AppTest.moc"
