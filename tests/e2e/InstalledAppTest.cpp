/*
 * Checks the program as it stands after a CMake install: the layout of the tree, its desktop
 * entry, and how it behaves once started from there. The install and the virtual display are set
 * up once and shared, while each test gets a new home folder and instance name. Programs run from
 * the temporary prefix with an environment built from nothing. What they did is then read from
 * outside: files in the home folder, a connection to the instance's socket, windows on the display
 * and exit codes.
 */
#include "VirtualDesktop.h"
#include "platform/InstanceName.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString TaskName = u"QuillmereAutoStart"_s;

// A file that can't be opened reads as empty, so a caller that polls for some text just keeps
// waiting.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ValidationErrors(const QString& path) {
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(u"desktop-file-validate"_s, {path});
    // False on a timeout and also when the tool can't be started, so a machine without it fails
    // the test instead of passing it.
    if (!validator.waitForFinished(10000)) {
        return u"desktop-file-validate did not run"_s;
    }
    const QString output = QString::fromUtf8(validator.readAll());
    // An empty result means valid. Output without the word "error", such as a hint, is accepted as
    // long as the exit code is 0.
    return validator.exitCode() == 0 && !output.contains(u"error"_s) ? QString() : output;
}
} // namespace

// Installs the built tree into a temporary prefix and starts the installed app as a user of
// that machine would: from its own folder, with none of the build's folders on the search path.
class InstalledAppTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<VirtualDesktop> _desktop;
    // Held by pointer, so a reference from StartInstalledApp stays valid when a later start makes
    // the vector grow.
    std::vector<std::unique_ptr<QProcess>> _apps;
    QString _instanceName;

    // A prefix with a blank, quotes and a letter beyond ASCII: the tree must run from anywhere.
    QString Prefix() const { return _root->filePath(u"Pré \"fix\""_s); }
    // The installed program as a desktop entry's Exec names it: quoted, each quote escaped, and
    // each backslash of that doubled by the key file.
    QByteArray ExecProgram() const {
        // In the file this reads \\"fix\\". The key file's unescaping makes that \"fix\", and the
        // Exec quoting rules then make it "fix", the folder's real name.
        return "\"" + _root->path().toUtf8() + "/Pré \\\\\"fix\\\\\"/bin/quillmere\"";
    }
    QString Home() const { return _root->filePath(u"home"_s); }
    // The environment sets no XDG_CONFIG_HOME or XDG_DATA_HOME, so the standard defaults under
    // HOME apply.
    QString ConfigHome() const { return Home() + u"/.config"_s; }
    QString DataHome() const { return Home() + u"/.local/share"_s; }
    QString EntryPath() const { return ConfigHome() + u"/autostart/"_s + TaskName + u".desktop"_s; }

    QProcessEnvironment UserEnvironment() const {
        // Starts out empty, not as a copy of the test's own environment, so library paths or XDG
        // folders set for the build can't leak in.
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, Home());
        environment.insert(u"PATH"_s, u"/usr/local/bin:/usr/bin:/bin"_s);
        environment.insert(u"LANG"_s, u"C.UTF-8"_s);
        environment.insert(u"DISPLAY"_s, _desktop->DisplayName());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QUILLMERE_INSTANCE_NAME"_s, _instanceName);
        const QString runtime = _root->filePath(u"runtime"_s);
        QDir().mkpath(runtime);
        // The XDG rules want this folder open to its owner alone, mode 0700.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        return environment;
    }

    QProcess& StartInstalledApp(const QStringList& arguments) {
        auto& app = _apps.emplace_back(std::make_unique<QProcess>());
        app->setProcessEnvironment(UserEnvironment());
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app->setStandardOutputFile(QProcess::nullDevice());
        app->start(Prefix() + u"/bin/quillmere"_s, arguments);
        return *app;
    }

    // Gives -1 when the helper doesn't start or finish within 10 seconds.
    int RunInstalledSchtasks(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(UserEnvironment());
        process.start(Prefix() + u"/libexec/quillmere/schtasks"_s, arguments);
        return process.waitForFinished(10000) ? process.exitCode() : -1;
    }

    bool IsListening() const {
        QLocalSocket socket;
        // Must be set before connecting. An abstract name has no file, so only a connection
        // attempt shows whether someone listens.
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(InstanceName::ToLocalName(_instanceName));
        const bool isConnected = socket.waitForConnected(1000);
        socket.abort();
        return isConnected;
    }

private Q_SLOTS:
    void initTestCase() {
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        // The arguments go to the program without a shell, so the blank and the quotes in the
        // prefix arrive unchanged.
        install.start(
            QStringLiteral(QUILLMERE_CMAKE_COMMAND),
            {u"--install"_s, QStringLiteral(QUILLMERE_BINARY_DIR), u"--prefix"_s, Prefix()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());

        // Must be running before any installed program starts, since UserEnvironment asks it for
        // the display's name.
        _desktop = std::make_unique<VirtualDesktop>(VirtualDesktop::Kind::Bare);
        const QString error = _desktop->Start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init() {
        // A new name for each test keeps an app from taking one of another test for its running
        // instance.
        _instanceName =
            u"QuillmereInstalled_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir(Home()).removeRecursively();
        QVERIFY(QDir().mkpath(Home()));
    }

    void cleanup() {
        for (auto& app : _apps) {
            if (app->state() != QProcess::NotRunning) {
                app->kill();
                app->waitForFinished(5000);
            }
        }
        _apps.clear();
        // A killed process can't clean up after itself, so its lock file is removed here.
        QFile::remove(u"/tmp/"_s + InstanceName::ToLocalName(_instanceName) + u".lock"_s);
    }

    void laysOutTheTree() {
        // Only the app is on a search path; its helpers are beside it in libexec.
        QCOMPARE(QDir(Prefix() + u"/bin"_s).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{u"quillmere"_s});
        for (const QString& helper : {u"robocopy"_s, u"schtasks"_s}) {
            QVERIFY(QFileInfo(Prefix() + u"/libexec/quillmere/"_s + helper).isExecutable());
        }
        QVERIFY(QFileInfo::exists(Prefix() + u"/share/icons/hicolor/256x256/apps/quillmere.png"_s));
        const QString launcher = Prefix() + u"/share/applications/quillmere.desktop"_s;
        const QString errors = ValidationErrors(launcher);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const QByteArray text = ReadFile(launcher);
        // The line breaks on both sides make this match the whole line: an argument after the
        // program would fail it.
        QVERIFY2(text.contains(QByteArray("\nExec=" + ExecProgram() + "\n")), text.constData());
        QVERIFY(text.contains("\nIcon=quillmere\n"));
    }

    void installedAppFindsItsHelpersAndKeepsDataPerUser() {
        // A logon task left by a copy that has since moved away.
        QCOMPARE(RunInstalledSchtasks({u"/create"_s, u"/tn"_s, TaskName, u"/tr"_s,
                                       u"\"/old/place/quillmere\" --hidden"_s, u"/sc"_s,
                                       u"onlogon"_s, u"/rl"_s, u"highest"_s, u"/f"_s}),
                 0);

        QProcess& first = StartInstalledApp({u"--hidden"_s});
        // Comes before the window check, which would prove nothing while the app is still
        // starting.
        QVERIFY(VirtualDesktop::WaitUntil([this] { return IsListening(); }));
        QVERIFY(_desktop->FindWindows(u"Quillmere v"_s, true).isEmpty());

        // The start-up check ran the installed schtasks and renewed the task for this copy.
        const QByteArray exec = "\nExec=" + ExecProgram() + " --hidden\n";
        // The entry already exists with the old path, so the wait is for its new content, not for
        // the file.
        QVERIFY2(VirtualDesktop::WaitUntil([&] { return ReadFile(EntryPath()).contains(exec); }),
                 ReadFile(EntryPath()).constData());
        const QString errors = ValidationErrors(EntryPath());
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        // Its files go to the per-user data folder, never beside the installed program.
        QVERIFY(VirtualDesktop::WaitUntil(
            [this] { return QFileInfo::exists(DataHome() + u"/Quillmere/Data/settings.json"_s); }));
        QVERIFY(!QFileInfo::exists(Prefix() + u"/bin/Data"_s));

        // Started without --hidden while the first runs, it must exit with 0. The window that then
        // appears belongs to the first, which is why that one must still be running at the end.
        QProcess& second = StartInstalledApp({});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(VirtualDesktop::WaitUntil(
            [this] { return _desktop->FindMappedWindow(u"Quillmere v"_s, true) != 0; }));
        QCOMPARE(first.state(), QProcess::Running);
    }
};

// The test itself needs no display; only the programs it starts do.
QTEST_GUILESS_MAIN(InstalledAppTest)
#include "InstalledAppTest.moc"
