/*
 * Drives the built program as separate processes on three private X displays and checks what a
 * user would notice: windows, the tray icon, exit codes and desktop notifications. The displays
 * start once and are shared, while init gives each run of a test function a new instance name and
 * home folder, so locks and stored data do not carry over. StartApp launches without waiting; the
 * tests then poll the X tree, the local socket or the process state until the expected change
 * shows. cleanup kills whatever is still running, even after a failed check.
 */
#include "VirtualDesktop.h"
#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/RunsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "platform/InstanceName.h"
#include "support/PrivateBus.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// Makes the enum known to Qt's metatype system, through which QTest stores a data column and
// QFETCH checks its type.
Q_DECLARE_METATYPE(VirtualDesktop::Kind)

namespace {
// Searched with isPrefix set. The bare tray title lacks the " v", so a search for the main window
// cannot return the icon.
const QString WindowTitlePrefix = u"Quillmere v"_s;
// The tray icon is the one mapped window that carries the bare application name.
const QString TrayIconTitle = u"Quillmere"_s;
} // namespace

// Starts the real quillmere program on private X displays, with and without a tray.
class ShellEndToEndTest : public QObject {
    Q_OBJECT

private:
    // Filled by initTestCase and kept until the test object dies. Held by pointer because
    // VirtualDesktop cannot be copied or moved.
    std::map<VirtualDesktop::Kind, std::unique_ptr<VirtualDesktop>> _desktops;
    // Tests keep a reference to one process while starting another. The pointers keep each
    // QProcess at its address when the vector grows.
    std::vector<std::unique_ptr<QProcess>> _apps;
    std::unique_ptr<QTemporaryDir> _home;
    QString _instanceName;

    // at() throws for a kind that was not added, so initTestCase must have run.
    VirtualDesktop& Desktop(VirtualDesktop::Kind kind) { return *_desktops.at(kind); }

    // Without `sessionBus`, the app has no session bus.
    QProcess& StartApp(const VirtualDesktop& desktop, const QStringList& arguments = {},
                       const QString& sessionBus = {}) {
        // Starts from the inherited environment, then overrides what ties the program to the real
        // desktop, the real home or another instance.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, desktop.DisplayName());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QUILLMERE_INSTANCE_NAME"_s, _instanceName);
        environment.insert(u"HOME"_s, _home->path());
        environment.insert(u"QUILLMERE_DATA_DIR"_s, _home->path() + u"/Data"_s);
        // Configuration, data, cache and runtime files all land in the temporary home, each in a
        // folder named after its variable.
        for (const QString& variable : {u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s,
                                        u"XDG_CACHE_HOME"_s, u"XDG_RUNTIME_DIR"_s}) {
            const QString folder = _home->path() + u'/' + variable;
            QDir().mkpath(folder);
            // XDG_RUNTIME_DIR has to be accessible to its owner alone; mkpath by itself would
            // leave the mode to the umask.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(variable, folder);
        }
        // An inherited address would connect the program to the session bus of whoever runs the
        // tests, so it goes first and a private one is added only on request.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        if (!sessionBus.isEmpty()) {
            environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, sessionBus);
        }

        auto& app = _apps.emplace_back(std::make_unique<QProcess>());
        app->setProcessEnvironment(environment);
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app->setStandardOutputFile(QProcess::nullDevice());
        // Returns before the program is ready. Callers have to wait for a window, the socket or
        // the exit before they check anything.
        app->start(QStringLiteral(QUILLMERE_BIN_DIR "/quillmere"), arguments);
        return *app;
    }

    // The running instance listens on its channel once its window and tray are built.
    bool IsListening() const {
        // A fresh socket for each probe. The namespace option must be set before connecting:
        // abstract names have no file, and the kernel frees them when their owner dies.
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(InstanceName::ToLocalName(_instanceName));
        const bool isConnected = socket.waitForConnected(1000);
        // The connection is only a probe, so it is dropped at once and nothing is sent.
        socket.abort();
        return isConnected;
    }

    // QProcess updates state() when its events are handled. WaitUntil runs the event loop between
    // checks, so the exit is noticed here.
    static bool HasEnded(const QProcess& process) {
        return VirtualDesktop::WaitUntil(
            [&process] { return process.state() == QProcess::NotRunning; });
    }

    // The exit code means something only after a normal exit, hence the order. A failed check
    // returns from this helper alone: the test is marked as failed, but its next statement still
    // runs.
    static void VerifyEndedWithZero(const QProcess& process) {
        QVERIFY(HasEnded(process));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // A timeout leaves the window at 0, so WaitUntil's own result is not needed and callers
    // compare with 0.
    unsigned long WaitForMappedWindow(const VirtualDesktop& desktop) {
        unsigned long window = 0;
        VirtualDesktop::WaitUntil([&] {
            window = desktop.FindMappedWindow(WindowTitlePrefix, true);
            return window != 0;
        });
        return window;
    }

    // The column name and type must match the QFETCH of the test that uses these rows.
    void AddDesktopRows() {
        QTest::addColumn<VirtualDesktop::Kind>("kind");
        QTest::newRow("tray") << VirtualDesktop::Kind::WithTray;
        QTest::newRow("no tray") << VirtualDesktop::Kind::WithoutTray;
        QTest::newRow("no window manager") << VirtualDesktop::Kind::Bare;
    }

private Q_SLOTS:
    void initTestCase() {
        for (const auto kind : {VirtualDesktop::Kind::Bare, VirtualDesktop::Kind::WithTray,
                                VirtualDesktop::Kind::WithoutTray}) {
            _desktops.emplace(kind, std::make_unique<VirtualDesktop>(kind));
        }
        // Start returns an error text, empty on success. A failure here makes QTest skip the test
        // functions.
        for (auto& [kind, desktop] : _desktops) {
            const QString error = desktop->Start();
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        // Proves the premise of the tray tests: the two desktops really differ in having a tray.
        // This needs the connections opened by Start.
        QVERIFY(Desktop(VirtualDesktop::Kind::WithTray).HasTrayManager());
        QVERIFY(!Desktop(VirtualDesktop::Kind::WithoutTray).HasTrayManager());
    }

    void init() {
        _instanceName =
            u"QuillmereEndToEnd_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Replacing the pointer deletes the previous test's folder, whose processes cleanup has
        // already stopped.
        _home = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
    }

    void cleanup() {
        for (auto& app : _apps) {
            if (app->state() != QProcess::NotRunning) {
                // Killing works on a program that hangs, too. The wait lets it end before its
                // QProcess is destroyed below.
                app->kill();
                app->waitForFinished(5000);
            }
        }
        _apps.clear();
        // A killed program cannot remove its own lock file. Removing a file that is already gone
        // just returns false.
        QFile::remove(u"/tmp/"_s + InstanceName::ToLocalName(_instanceName) + u".lock"_s);
    }

    void hiddenStartShowsNothingUntilASecondStart_data() { AddDesktopRows(); }

    void hiddenStartShowsNothingUntilASecondStart() {
        QFETCH(VirtualDesktop::Kind, kind);
        VirtualDesktop& desktop = Desktop(kind);

        QProcess& first = StartApp(desktop, {u"--hidden"_s});
        // Without this wait the next check would pass simply because the program had not got far
        // enough to show anything.
        QVERIFY(VirtualDesktop::WaitUntil([this] { return IsListening(); }));
        // A window that was never shown has no X window at all, mapped or not.
        QVERIFY(desktop.FindWindows(WindowTitlePrefix, true).isEmpty());

        // The clock starts before the launch, so the limit covers both launch and wait. With 150
        // ms to launch and 1900 ms to finish, waitForFinished succeeds but the total of 2050 ms
        // fails.
        QElapsedTimer elapsed;
        elapsed.start();
        QProcess& second = StartApp(desktop);
        QVERIFY(second.waitForFinished(2000));
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
        VerifyEndedWithZero(second);

        // The second process has ended by now, so this window belongs to the first one.
        const unsigned long window = WaitForMappedWindow(desktop);
        QVERIFY(window != 0);
        QCOMPARE(first.state(), QProcess::Running);
        // Unmapped windows count as well, so a hidden duplicate would also fail this.
        QCOMPARE(desktop.FindWindows(WindowTitlePrefix, true).size(), 1);
    }

    void onlyTheExactSwitchStartsHidden_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("upper case") << u"--HIDDEN"_s;
        QTest::newRow("single dash") << u"-hidden"_s;
    }

    // Near misses of the switch must lead to a normal start with a visible window. Mapping one
    // needs no window manager, so the bare desktop is enough.
    void onlyTheExactSwitchStartsHidden() {
        QFETCH(QString, argument);
        VirtualDesktop& desktop = Desktop(VirtualDesktop::Kind::Bare);
        StartApp(desktop, {argument});
        QVERIFY(WaitForMappedWindow(desktop) != 0);
    }

    void closingHidesToTheTrayAndTheIconReopens() {
        VirtualDesktop& desktop = Desktop(VirtualDesktop::Kind::WithTray);
        QProcess& app = StartApp(desktop);
        const unsigned long window = WaitForMappedWindow(desktop);
        QVERIFY(window != 0);
        // The icon can appear later than the window, and its id is needed for the click below.
        unsigned long icon = 0;
        QVERIFY(VirtualDesktop::WaitUntil([&] {
            icon = desktop.FindMappedWindow(TrayIconTitle);
            return icon != 0;
        }));

        desktop.RequestClose(window);
        QVERIFY(VirtualDesktop::WaitUntil([&] { return !desktop.IsMapped(window); }));
        // A minimised window is not viewable either, so the wait above would accept it. This check
        // tells hiding from minimising.
        QVERIFY(desktop.State(window) != VirtualDesktop::WindowState::Iconic);
        QCOMPARE(app.state(), QProcess::Running);

        // Moves to a point 8 pixels right and down from the icon's corner, then clicks the left
        // button.
        QVERIFY(desktop.Xdotool({u"mousemove"_s, u"--window"_s, QString::number(icon), u"8"_s,
                                 u"8"_s, u"click"_s, u"1"_s}));
        QVERIFY(VirtualDesktop::WaitUntil([&] { return desktop.IsMapped(window); }));
        QCOMPARE(desktop.State(window), VirtualDesktop::WindowState::Normal);
    }

    void closingMinimisesWithoutATray() {
        VirtualDesktop& desktop = Desktop(VirtualDesktop::Kind::WithoutTray);
        QProcess& app = StartApp(desktop);
        const unsigned long window = WaitForMappedWindow(desktop);
        QVERIFY(window != 0);

        desktop.RequestClose(window);
        QVERIFY(VirtualDesktop::WaitUntil(
            [&] { return desktop.State(window) == VirtualDesktop::WindowState::Iconic; }));
        QCOMPARE(app.state(), QProcess::Running);

        // With no tray, a second start is the way back to the window.
        QProcess& second = StartApp(desktop);
        VerifyEndedWithZero(second);
        // The same window id must come back, not a new window. State and mapping can change at
        // different moments, so both are polled together.
        QVERIFY(VirtualDesktop::WaitUntil([&] {
            return desktop.State(window) == VirtualDesktop::WindowState::Normal &&
                   desktop.IsMapped(window);
        }));
    }

    void trayMenuExitEndsWithZeroAndFreesTheLock() {
        VirtualDesktop& desktop = Desktop(VirtualDesktop::Kind::WithTray);
        QProcess& app = StartApp(desktop, {u"--hidden"_s});
        unsigned long icon = 0;
        QVERIFY(VirtualDesktop::WaitUntil([&] {
            icon = desktop.FindMappedWindow(TrayIconTitle);
            return icon != 0;
        }));

        // Button 3, the right one, opens the icon's menu.
        QVERIFY(desktop.Xdotool({u"mousemove"_s, u"--window"_s, QString::number(icon), u"8"_s,
                                 u"8"_s, u"click"_s, u"3"_s}));
        // The menu grabs the keyboard: Up selects its last item, "Exit".
        QVERIFY(VirtualDesktop::WaitUntil([&] {
            // Two windows with the bare name keep the wait going, three end it. Keys sent before
            // the menu is open would go elsewhere.
            return desktop.FindMappedWindow(TrayIconTitle) != 0 &&
                   desktop.FindWindows(TrayIconTitle).size() > 2;
        }));
        // Keys can arrive before the grab is in place, so they are sent again until the program
        // ends, with one second allowed after each attempt.
        QVERIFY(VirtualDesktop::WaitUntil([&] {
            return desktop.Xdotool({u"key"_s, u"Up"_s, u"Return"_s}) &&
                   VirtualDesktop::WaitUntil([&] { return app.state() == QProcess::NotRunning; },
                                             1000);
        }));
        VerifyEndedWithZero(app);

        // Uses the same instance name. If the lock were still held, this process would hand over
        // to the other instance and end, as a second start does.
        QProcess& next = StartApp(desktop);
        QVERIFY(WaitForMappedWindow(desktop) != 0);
        QCOMPARE(next.state(), QProcess::Running);
    }

    void terminationSignalsEndWithZero_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGINT") << int{SIGINT};
    }

    void terminationSignalsEndWithZero() {
        QFETCH(int, signalNumber);
        VirtualDesktop& desktop = Desktop(VirtualDesktop::Kind::WithTray);
        QProcess& app = StartApp(desktop);
        // A signal that arrives before the program handles it takes the default action, which ends
        // the process abnormally instead of with code 0.
        QVERIFY(WaitForMappedWindow(desktop) != 0);
        QVERIFY(VirtualDesktop::WaitUntil([this] { return IsListening(); }));

        QCOMPARE(::kill(static_cast<pid_t>(app.processId()), signalNumber), 0);
        VerifyEndedWithZero(app);
    }

    // A job whose last run failed, stored by an earlier session, is announced once through the
    // notification service of the session bus after the start, and the exit adds nothing.
    void failedJobIsAnnouncedOnTheDesktop() {
        PrivateBus bus;
        QVERIFY(bus.IsRunning());
        QVERIFY(bus.StartMock(u"notification_daemon"_s, u"org.freedesktop.Notifications"_s,
                              PrivateBus::Role::SessionBus));
        // This is the folder StartApp passes as QUILLMERE_DATA_DIR. The files must be in place
        // before the program starts.
        const QString data = _home->path() + u"/Data"_s;
        QVERIFY(QDir().mkpath(data));
        // One time, an hour ago, serves both the job and its run record, so the two stores agree.
        const QDateTime lastRun = QDateTime::currentDateTime().addSecs(-3600);
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(std::make_unique<JobConfig>());
        jobs.back()->SetName(u"Photos"_s);
        jobs.back()->SetLastRun(lastRun);
        // The record refers to the job by its id, so the job has to exist first.
        const QList<RunRecord> runs{
            {.JobId = jobs.back()->Id(), .Result = {}, .ExitCode = 16, .EndTime = lastRun}};
        AppSettings settings;
        settings.SetPreventSleepAlways(false);
        QVERIFY(TestFiles::WriteAll(data + u"/jobs.json"_s, JobsJsonCodec::Write(jobs)));
        QVERIFY(TestFiles::WriteAll(data + u"/runs.json"_s, RunsJsonCodec::Write(runs)));
        QVERIFY(
            TestFiles::WriteAll(data + u"/settings.json"_s, SettingsJsonCodec::Write(settings)));

        QProcess& app =
            StartApp(Desktop(VirtualDesktop::Kind::WithTray), {u"--hidden"_s}, bus.Address());
        const QDBusConnection connection = bus.Connect(u"shell-notifications"_s);
        const QStringList announced{u"Photos|"_s + AppStrings::HealthLastRunFailed()};
        QVERIFY(VirtualDesktop::WaitUntil(
            [&] { return !PrivateBus::Notifications(connection).isEmpty(); }, 30000));
        // Comparing the whole list catches a repeated or additional message as well as a wrong
        // text.
        QCOMPARE(PrivateBus::Notifications(connection), announced);

        QCOMPARE(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
        VerifyEndedWithZero(app);
        QCOMPARE(PrivateBus::Notifications(connection), announced);
        // Qt keeps named connections in a process-wide registry, so the local object going out of
        // scope would not close this one.
        QDBusConnection::disconnectFromBus(u"shell-notifications"_s);
    }

    void killedInstanceDoesNotBlockTheNextStart() {
        VirtualDesktop& desktop = Desktop(VirtualDesktop::Kind::Bare);
        QProcess& killed = StartApp(desktop, {u"--hidden"_s});
        QVERIFY(VirtualDesktop::WaitUntil([this] { return IsListening(); }));
        // The kill gives the program no chance to tidy up, as in a crash. Waiting for its end
        // ensures that the next start does not meet a live instance.
        killed.kill();
        QVERIFY(killed.waitForFinished(5000));

        QProcess& next = StartApp(desktop);
        QVERIFY(WaitForMappedWindow(desktop) != 0);
        QVERIFY(IsListening());
        QCOMPARE(next.state(), QProcess::Running);
    }
};

// The test itself needs no display, only an event loop, since its X access goes through
// VirtualDesktop.
QTEST_GUILESS_MAIN(ShellEndToEndTest)
#include "ShellEndToEndTest.moc"
