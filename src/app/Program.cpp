/*
 * Decides what a start of the program becomes and runs it. Main parses the arguments first: a
 * request, or a faulty one, goes to RunCommandLine, and a plain start tries the instance lock. The
 * holder of the lock runs the GUI in RunApplication, while a later start asks the holder to show
 * itself and ends. Each path builds its own application object and event loop, and the two
 * short-lived ones end their loop from a coroutine.
 */
#include "app/Program.h"

#include "app/App.h"
#include "app/CommandLineClient.h"
#include "app/CommandLineRequests.h"
#include "core/async/TaskScope.h"
#include "core/instance/InstanceReply.h"
#include "core/text/AppStrings.h"
#include "platform/InstallLayout.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceLock.h"
#include "platform/LocalTimeZone.h"
#include "platform/ProgramSearch.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>

namespace {

// A second start must be gone well within two seconds, also when the running instance is
// still starting up and does not listen yet.
constexpr std::chrono::milliseconds ForwardTimeout{1500};

const QString InterFontPath = QStringLiteral(":/fonts/Inter-Regular.otf");

} // namespace

int Program::Main(int argc, char* argv[]) {
    const QString mutexName = EffectiveMutexName();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const Result<std::optional<InstanceRequest>> request =
        InstanceRequest::FromArguments(arguments);
    // Three cases: a failure (faulty request) and a value that holds a request both go to the
    // command line; a success with an empty optional is a plain start.
    if (!request || request->has_value()) {
        return RunCommandLine(argc, argv, mutexName);
    }
    _mutex = std::make_unique<InstanceLock>(mutexName);
    // Frees the lock on both returns below, after RunApplication has destroyed its objects, rather
    // than at static destruction.
    const auto releaseMutex = qScopeGuard([] { _mutex.reset(); });
    if (!_mutex->TryAcquire()) {
        return ForwardToRunningInstance(argc, argv, mutexName);
    }
    return RunApplication(argc, argv, mutexName);
}

QString Program::EffectiveMutexName() {
    const QString name = qEnvironmentVariable(InstanceNameVariable);
    // An unset variable and an empty one both read as empty, so both give MutexName.
    return name.isEmpty() ? MutexName.toString() : name;
}

void Program::ConfigureApplication(QApplication& application) {
    QCoreApplication::setApplicationName(QStringLiteral("Quillmere"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QLoggingCategory::setFilterRules(QStringLiteral("qt.*.debug=false\nqt.*.info=false"));
    // Closing the window leaves the program running; it ends through App::ShutdownRequested.
    QApplication::setQuitOnLastWindowClosed(false);

    const int fontId = QFontDatabase::addApplicationFont(InterFontPath);
    const QStringList interFamilies = QFontDatabase::applicationFontFamilies(fontId);
    // Covers both a font that failed to load (id -1) and one without families. The default font
    // then stays, with everything set above still in force.
    if (interFamilies.isEmpty()) {
        qWarning("The embedded Inter typeface could not be registered");
        return;
    }
    // Consolas and Segoe UI where the system has them, the embedded Inter everywhere else.
    QFont font = application.font();
    font.setFamilies(
        {QStringLiteral("Consolas"), QStringLiteral("Segoe UI"), interFamilies.constFirst()});
    application.setFont(font);
}

int Program::RunApplication(int argc, char* argv[], const QString& mutexName) {
    LocalTimeZone::LoadOnce();
    // Reaches only QLocale objects created later, so it comes before the application and its
    // windows.
    QLocale::setDefault(AppStrings::UiCultureFromEnvironment());

    QApplication application(argc, argv);
    ConfigureApplication(application);
    ProgramSearch::PutFirstOnPath(
        InstallLayout::HelperProgramFolder(QCoreApplication::applicationDirPath()));

    App app;
    // Queued, because exit has no effect before the event loop runs: a shutdown requested during
    // start-up is delivered once exec has begun.
    QObject::connect(&app, &App::ShutdownRequested, &application, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::TerminationRequested, &app,
                     &App::TrayIcon_Exit_Click);
    app.OnFrameworkInitializationCompleted(QCoreApplication::arguments());

    // The view model is dereferenced here, so it must exist once the call above returns. As a
    // later local, `requests` is also destroyed before `app`, whose view model it refers to.
    CommandLineRequests requests(*app.ViewModel());
    InstanceChannel channel(mutexName);
    QObject::connect(&channel, &InstanceChannel::ActivationRequested, &app,
                     &App::TrayIcon_Show_Click);
    QObject::connect(&channel, &InstanceChannel::RequestReceived, &requests,
                     &CommandLineRequests::Handle);
    // Listens only after both signals are connected, so that no early request goes unheard. A
    // failure is not fatal: the application runs on without its channel.
    if (!channel.Listen()) {
        qWarning("Another start cannot reach this instance: its channel is taken");
    }
    return QApplication::exec();
}

int Program::ForwardToRunningInstance(int argc, char* argv[], const QString& mutexName) {
    // No GUI here: this start only asks the running instance to show its window.
    QCoreApplication application(argc, argv);
    TaskScope tasks;
    // Deferred into the running loop, because the exit call that ends the coroutine would be lost
    // before exec.
    QTimer::singleShot(0, &application, [&tasks, mutexName] {
        tasks.Start(ForwardActivationAsync(mutexName),
                    "Asking the running instance to show itself");
    });
    return QCoreApplication::exec();
}

// The result of the activation is not looked at: the process ends with 0 once the call returns.
QCoro::Task<> Program::ForwardActivationAsync(QString mutexName) {
    co_await InstanceChannel::RequestActivationAsync(std::move(mutexName), ForwardTimeout);
    QCoreApplication::exit(0);
}

int Program::RunCommandLine(int argc, char* argv[], const QString& mutexName) {
    QCoreApplication application(argc, argv);
    // Read again: the application has the arguments in full Unicode on every system.
    Result<std::optional<InstanceRequest>> request =
        InstanceRequest::FromArguments(QCoreApplication::arguments());
    // This second parse decides. A failure prints its reason and then the usage; a line without a
    // request prints the usage alone.
    if (!request || !request->has_value()) {
        const QString reason = request ? QString() : request.Error() + u'\n';
        CommandLineClient::Print(
            InstanceReply::Failed(InstanceReply::NotDone, reason + InstanceRequest::Usage()));
        return InstanceReply::NotDone;
    }
    TaskScope tasks;
    // The lambda holds its own copy of the request and passes a copy on, so the coroutine does not
    // depend on this function's locals.
    QTimer::singleShot(0, &application, [&tasks, mutexName, sent = *std::move(request).Value()] {
        tasks.Start(SendRequestAsync(mutexName, sent),
                    "Sending the request to the running instance");
    });
    return QCoreApplication::exec();
}

QCoro::Task<> Program::SendRequestAsync(QString mutexName, InstanceRequest request) {
    const int exitCode =
        co_await CommandLineClient::SendAsync(std::move(mutexName), std::move(request));
    QCoreApplication::exit(exitCode);
}
