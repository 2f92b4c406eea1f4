/*
 * Runs the built program as separate processes and checks exit codes, output, error texts and what
 * ends up on disk. Before each test, init makes a fresh home folder, a random instance name and a
 * stored job list. Environment hands these to the child processes, so the hidden instance, the
 * command lines and the raw socket helpers meet on one channel. Tests then read logs and copied
 * files from that folder. The instance works inside it, so cleanup stops the instance before
 * deleting the folder.
 */
#include "core/instance/InstanceRequest.h"
#include "core/model/ErrorLogItem.h"
#include "core/model/JobConfig.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/LogsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "platform/InstanceEndpoint.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using TestFiles::ReadAll;
using TestFiles::WriteAll;

namespace {

// Waits on the real app and its real copy engine: generous for loaded and sanitizer runs, and
// free when they end sooner.
constexpr int ProcessWait = 120000;
// Used as a number for both user and group, so no account name has to be looked up.
constexpr uid_t NobodyId = 65534;

struct CommandLine {
    // Linux exit codes run from 0 to 255, so -1 matches none of them: a program that did not
    // start, hung or crashed fails the comparison with whatever code a test expects.
    int ExitCode = -1;
    QString Output;
    QString Error;
};

} // namespace

// The command line of the real app: each request goes to the real instance, started hidden
// with its own data folder and instance name, which runs the real copy engine.
class CommandLineEndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _home;
    QString _instanceName;
    // The Id the job "Documents" got in WriteJobs, for tests that address the job by Id or look
    // for it in the JSON output.
    QString _documentsId;
    // Set only by StartHiddenApp. It stays null when a command line starts the instance, and
    // cleanup chooses its way of stopping the instance by that.
    std::unique_ptr<QProcess> _app;

    QString Path(const QString& name) const { return _home->filePath(name); }

    // Starts from the test's own environment, so that PATH and the like remain, then points the
    // home, data and XDG folders into the temporary folder.
    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the app create its windows without a display.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QUILLMERE_INSTANCE_NAME"_s, _instanceName);
        environment.insert(u"HOME"_s, _home->path());
        environment.insert(u"QUILLMERE_DATA_DIR"_s, Path(u"Data"_s));
        for (const QString& variable : {u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s,
                                        u"XDG_CACHE_HOME"_s, u"XDG_RUNTIME_DIR"_s}) {
            const QString folder = Path(variable);
            QDir().mkpath(folder);
            // The runtime folder is meant to be open to its owner alone, so mode 0700 is set
            // explicitly instead of leaving it to the umask; the other three folders get the same.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(variable, folder);
        }
        // Keeps the children off the session bus of whoever runs the tests. The usual fallback, a
        // socket in XDG_RUNTIME_DIR, leads into the folder made above.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        return environment;
    }

    // Sets the name and the folders only. The schedule stays at the defaults of JobConfig, which
    // the status test relies on when it expects a next run on the full hour.
    static std::unique_ptr<JobConfig> Job(const QString& name, const QString& source,
                                          const QString& destination) {
        auto job = std::make_unique<JobConfig>();
        job->SetName(name);
        job->SetSourcePath(source);
        job->SetDestinationPath(destination);
        return job;
    }

    // "Documents" copies one file on a daily schedule; "Broken" has no source folder; two jobs
    // are named "Twin".
    void WriteJobs() {
        QVERIFY(QDir().mkpath(Path(u"documents"_s)));
        QVERIFY(WriteAll(Path(u"documents/letter.txt"_s), "Dear reader"));
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(Job(u"Documents"_s, Path(u"documents"_s), Path(u"backup"_s)));
        // "Broken" is left at the default, and the status test expects it as "false" with no next
        // run.
        jobs.back()->SetIsEnabled(true);
        _documentsId = jobs.back()->Id();
        jobs.push_back(Job(u"Broken"_s, Path(u"missing"_s), Path(u"broken-backup"_s)));
        jobs.push_back(Job(u"Twin"_s, Path(u"documents"_s), Path(u"twin-1"_s)));
        jobs.push_back(Job(u"Twin"_s, Path(u"documents"_s), Path(u"twin-2"_s)));
        QVERIFY(QDir().mkpath(Path(u"Data"_s)));
        QVERIFY(WriteAll(Path(u"Data/jobs.json"_s), JobsJsonCodec::Write(jobs)));
    }

    void StartHiddenApp() {
        _app = std::make_unique<QProcess>();
        _app->setProcessEnvironment(Environment());
        // Neither stream is a pipe: the test does not read from the app while it waits for command
        // lines, so a pipe could fill up and block the app. The error text stays in app.log until
        // cleanup.
        _app->setStandardOutputFile(QProcess::nullDevice());
        _app->setStandardErrorFile(Path(u"app.log"_s));
        _app->start(QStringLiteral(QUILLMERE_BIN_DIR "/quillmere"), {u"--hidden"_s});
        QVERIFY(_app->waitForStarted());
        // Until the app listens, a command line finds no instance and starts one of its own,
        // which this app would then hand over to.
        const qint64 pid = _app->processId();
        // InstancePid gives 0 until something listens. Comparing with the pid of the started
        // process also proves that this very process owns the channel and not another instance.
        QVERIFY(WaitUntil([this, pid] { return InstancePid() == pid; }));
    }

    // Runs `program` with `arguments` to its end, in the app's environment.
    CommandLine Run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(Environment());
        // The arguments go to the program as they are, with no shell between, so blanks, quotes
        // and whole JSON lines need no escaping.
        process.start(program, arguments);
        CommandLine result;
        // Covers a program that could not start, ran for more than two minutes or crashed. The
        // result then keeps -1 and empty texts, and the second wait collects the killed process
        // before the QProcess is destroyed.
        if (!process.waitForFinished(ProcessWait) || process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.ExitCode = process.exitCode();
        // waitForFinished has already moved the output from the pipes into the buffers of
        // QProcess, so long output does not block the child and can still be read after its end.
        result.Output = QString::fromUtf8(process.readAllStandardOutput());
        result.Error = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    CommandLine Quillmere(const QStringList& arguments) const {
        return Run(QStringLiteral(QUILLMERE_BIN_DIR "/quillmere"), arguments);
    }

    // Copies a built program where every user may run it, and runs it as nobody.
    CommandLine RunAsNobody(const QString& built, const QStringList& arguments) const {
        const QString folder = Path(u"shared"_s);
        QDir().mkpath(folder);
        const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                              QFile::ExeOther;
        // QTemporaryDir opens its folder to the owner only, so another user could not even pass
        // through it to the copy. Home and shared both get mode 755: others may enter and read,
        // but not write.
        QFile::setPermissions(_home->path(), everyone);
        QFile::setPermissions(folder, everyone);
        const QString copy = folder + u'/' + QFileInfo(built).fileName();
        // QFile::copy does not overwrite, so a second run of the same program within a test uses
        // the copy already there.
        if (!QFile::exists(copy)) {
            QFile::copy(built, copy);
            QFile::setPermissions(copy, everyone);
        }
        const QString id = QString::number(NobodyId);
        // setpriv changes the ids and then replaces itself with the copy, so the exit code is the
        // copy's own. Without --clear-groups the process would not shed the supplementary groups
        // of root.
        return Run(QStandardPaths::findExecutable(u"setpriv"_s),
                   QStringList{u"--reuid="_s + id, u"--regid="_s + id, u"--clear-groups"_s, copy} +
                       arguments);
    }

    // Sends one raw line through the channel and yields what comes back.
    QByteArray SendRaw(const QByteArray& bytes) const {
        QLocalSocket socket;
        // The options have to be set before connecting, as they take effect when the connection is
        // made. They come from the app's own endpoint code, so client and instance agree on them.
        socket.setSocketOptions(InstanceEndpoint::ClientOptions());
        socket.connectToServer(InstanceEndpoint::ChannelName(_instanceName));
        if (!socket.waitForConnected(ProcessWait)) {
            return {};
        }
        socket.write(bytes);
        QByteArray answer;
        // An answer may arrive in pieces, so this reads until the other side closes the
        // connection. The wait also ends on a disconnect, and the last readAll takes what is still
        // buffered. An empty result means no connection or one closed without an answer.
        while (socket.state() == QLocalSocket::ConnectedState &&
               socket.waitForReadyRead(ProcessWait)) {
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    }

    // The process that listens on the instance's channel, as the kernel knows it; 0 for none.
    qint64 InstancePid() const {
        QLocalSocket socket;
        socket.setSocketOptions(InstanceEndpoint::ClientOptions());
        socket.connectToServer(InstanceEndpoint::ChannelName(_instanceName));
        // Callers repeat this call while they wait for the instance to come or go, so one attempt
        // may be short.
        if (!socket.waitForConnected(1000)) {
            return 0;
        }
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        // For a connected Unix socket, Linux returns the credentials recorded when the other side
        // called listen, so the pid does not depend on anything the instance says. The descriptor
        // has to be read before abort, which closes the socket.
        const int result = ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET,
                                        SO_PEERCRED, &credentials, &length);
        socket.abort();
        return result == 0 ? credentials.pid : 0;
    }

    QList<ErrorLogItem> StoredLogs() const {
        // Empty or unreadable content counts as no entries, so a caller that polls simply tries
        // again until the app has stored its log.
        const QByteArray bytes = ReadAll(Path(u"Data/logs.json"_s));
        if (bytes.isEmpty()) {
            return {};
        }
        return LogsJsonCodec::Read(bytes, QDateTime::currentDateTime())
            .value_or(QList<ErrorLogItem>{});
    }

    // Compares the whole message, so callers build the expected text from the same AppStrings
    // entry and arguments as the app.
    bool HasStoredLog(const QString& jobName, const QString& message) const {
        const QList<ErrorLogItem> logs = StoredLogs();
        return std::any_of(logs.begin(), logs.end(), [&](const ErrorLogItem& item) {
            return item.JobName == jobName && item.Message == message;
        });
    }

    // The status line of the job named `name`, split into its fields.
    static QStringList StatusOf(const QString& text, const QString& name) {
        // split yields at least one field even for an empty line, so constFirst is valid for the
        // piece after the last line break. The first match wins, and an unknown name gives an
        // empty list.
        for (const QString& line : text.split(u'\n')) {
            const QStringList fields = line.split(u'\t');
            if (fields.constFirst() == name) {
                return fields;
            }
        }
        return {};
    }

    static QString Finished(const QString& code) {
        return CompositeFormat::Format(AppStrings::LogBackupFinished(),
                                       {AppStrings::TriggerCommandLine(), code});
    }

    // Tests the condition before the deadline, so something already true costs no wait. qWait
    // keeps the event loop running between attempts, which keeps the state of _app up to date.
    static bool WaitUntil(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(std::chrono::milliseconds{ProcessWait});
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QTest::qWait(100);
        }
        return true;
    }

private Q_SLOTS:
    // Expected log and status texts are built in this process too, and they have to be in the same
    // English as the literal texts the tests compare with.
    void initTestCase() { AppStrings::SetCulture(QLocale(QLocale::English)); }

    void init() {
        _home = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
        // A random name keeps this test apart from an instance in daily use and from other test
        // runs. It has to be set before the first call of Environment or InstancePid, since both
        // build on it.
        _instanceName =
            u"QuillmereCommandLine_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        WriteJobs();
    }

    // Ends the instance, whoever started it, the way a logout does.
    void cleanup() {
        // terminate sends SIGTERM on Unix, as the other branch does. Only the waiting differs: an
        // instance started by a command line is no child QProcess of this test, so its pid is
        // polled instead. The check for a pid above 0 matters because kill with 0 would signal the
        // test's own process group.
        if (_app) {
            _app->terminate();
            QVERIFY(_app->waitForFinished(ProcessWait));
            _app.reset();
        } else if (const qint64 pid = InstancePid(); pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            QVERIFY(WaitUntil([pid] { return !TestProcesses::IsAlive(pid); }));
        }
        _home.reset();
    }

    // No instance runs: the command line starts one hidden, which runs the job with the real
    // engine, and answers when the run has ended.
    void runAndWaitStartsTheAppAndWaitsForTheEnd() {
        // Makes sure that the instance found further down was started by this command line.
        QCOMPARE(InstancePid(), 0);
        const CommandLine run = Quillmere({u"--run"_s, u"Documents"_s, u"--wait"_s});
        // The error text is compared before the exit code, because the first failed comparison
        // ends the test and the text tells more about the cause.
        QCOMPARE(run.Error, QString());
        QCOMPARE(run.ExitCode, 0);
        // The 1 is robocopy's own code for files copied, which counts as success; the command line
        // itself exits with 0.
        QCOMPARE(run.Output, u"'Documents' finished: Success Code: 1\n"_s);
        QCOMPARE(ReadAll(Path(u"backup/letter.txt"_s)), QByteArray("Dear reader"));
        // The instance outlives the command line that started it.
        QVERIFY(InstancePid() > 0);

        // The log holds the run under its trigger.
        QVERIFY(WaitUntil([this] { return HasStoredLog(u"Documents"_s, Finished(u"1"_s)); }));
        // Needs no polling: the job was queued before it finished, so this entry is expected to be
        // stored along with the one just found.
        QVERIFY(HasStoredLog(u"Documents"_s,
                             CompositeFormat::Format(AppStrings::LogAddedToQueue(),
                                                     {AppStrings::TriggerCommandLine()})));
    }

    // Without --wait the answer comes once the job is queued; the run goes on.
    void runByIdWithoutWaiting() {
        StartHiddenApp();
        // Joins the option and its value with "=" and gives the Id in upper case; the job has to
        // be found all the same.
        const CommandLine run = Quillmere({u"--run="_s + _documentsId.toUpper()});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Output, u"Added 'Documents' to execution queue.\n"_s);
        // Since the answer comes before the end of the run, the copied file may be read only once
        // the log reports the finish.
        QVERIFY(WaitUntil([this] { return HasStoredLog(u"Documents"_s, Finished(u"1"_s)); }));
        QCOMPARE(ReadAll(Path(u"backup/letter.txt"_s)), QByteArray("Dear reader"));
    }

    void exitCodes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");

        // Two codes meet here: robocopy reports 16, a fatal error, for the missing source folder,
        // while the command line itself exits with 1.
        QTest::newRow("robocopy's error code")
            << QStringList{u"--run"_s, u"Broken"_s, u"--wait"_s} << 1
            << u"'Broken' finished: Error Code: 16\n"_s << QString();
        QTest::newRow("unknown job")
            << QStringList{u"--run"_s, u"Music"_s, u"--wait"_s} << 3 << QString()
            << u"No job is named \"Music\" or has it as its Id.\n"_s;
        // A name that fits two jobs is refused with the same code 3 as a name that fits none, so
        // neither Twin is picked by its order.
        QTest::newRow("name of two jobs")
            << QStringList{u"--run"_s, u"Twin"_s} << 3 << QString()
            << u"2 jobs are named \"Twin\"; give the Id of the one to run.\n"_s;
        // The usage text is taken from InstanceRequest, so rewording it there does not break this
        // row.
        QTest::newRow("usage error")
            << QStringList{u"--run"_s} << 2 << QString()
            << u"--run needs the name or Id of a job.\n"_s + InstanceRequest::Usage() + u'\n';
    }

    void exitCodes() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, error);

        StartHiddenApp();
        const CommandLine run = Quillmere(arguments);
        QCOMPARE(run.Error, error);
        QCOMPARE(run.Output, output);
        QCOMPARE(run.ExitCode, exitCode);
    }

    void status() {
        StartHiddenApp();
        // Gives "Documents" a last run and a result to report. Without --wait the status could be
        // asked for while the job is still running.
        QCOMPARE(Quillmere({u"--run"_s, u"Documents"_s, u"--wait"_s}).ExitCode, 0);

        const CommandLine text = Quillmere({u"--status"_s});
        QCOMPARE(text.ExitCode, 0);
        const QStringList lines = text.Output.split(u'\n', Qt::SkipEmptyParts);
        // One line for each job of WriteJobs; SkipEmptyParts drops the piece after the last line
        // break.
        QCOMPARE(lines.size(), 4);
        const QStringList documents = StatusOf(text.Output, u"Documents"_s);
        // The tab-separated fields are name, enabled, next run, last run and last result.
        QCOMPARE(documents.size(), 5);
        QCOMPARE(documents[1], u"true"_s);
        // Daily at the default hour, in the future.
        const QDateTime next = QDateTime::fromString(documents[2], Qt::ISODate);
        QVERIFY2(next > QDateTime::currentDateTime(), qPrintable(documents[2]));
        QCOMPARE(next.time().minute(), 0);
        const QDateTime last = QDateTime::fromString(documents[3], Qt::ISODateWithMs);
        // secsTo counts from the last run to now: a run that ended three minutes ago gives 180.
        // The limit of ten minutes leaves room for slow machines.
        QVERIFY2(last.isValid() && last.secsTo(QDateTime::currentDateTime()) < 600,
                 qPrintable(documents[3]));
        QCOMPARE(documents[4], u"Success Code: 1"_s);
        // A job that has not run keeps its place in the line with empty time fields, so the later
        // fields do not shift.
        QCOMPARE(StatusOf(text.Output, u"Broken"_s),
                 QStringList({u"Broken"_s, u"false"_s, QString(), QString(),
                              AppStrings::StatusJobWaiting()}));

        const CommandLine json = Quillmere({u"--status"_s, u"--json"_s});
        QCOMPARE(json.ExitCode, 0);
        const QJsonArray jobs = QJsonDocument::fromJson(json.Output.toUtf8()).array();
        QCOMPARE(jobs.size(), 4);
        const QJsonObject first = jobs[0].toObject();
        QCOMPARE(first[u"id"_s].toString(), _documentsId);
        QCOMPARE(first[u"name"_s].toString(), u"Documents"_s);
        QCOMPARE(first[u"enabled"_s].toBool(), true);
        // Compares strings, not moments, so the JSON and the text output have to write times in
        // the same format.
        QCOMPARE(first[u"nextRun"_s].toString(), documents[2]);
        QCOMPARE(first[u"lastRun"_s].toString(), documents[3]);
        QCOMPARE(first[u"lastResult"_s].toString(), documents[4]);
        QVERIFY(jobs[1].toObject()[u"lastRun"_s].isNull());
    }

    // Anything but a request gets an error reply; the app goes on answering.
    void malformedRequests_data() {
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("not JSON") << "run Documents\n"_ba;
        QTest::newRow("no request") << "{}\n"_ba;
        // A raw string would take \n as two characters, so the line break comes from the ordinary
        // literal joined to it.
        QTest::newRow("unknown request") << R"({"request":"exit"})"
                                            "\n"_ba;
        QTest::newRow("run without a job") << R"({"request":"run","wait":true})"
                                              "\n"_ba;
        // The length is given because the second byte is zero, where a constructor without it
        // would stop.
        QTest::newRow("bytes that are no text") << QByteArray("\xff\x00\xfe\x01\n", 5);
        // No line break ever comes, so the app has to answer on account of the length alone
        // instead of waiting for the end of the line.
        QTest::newRow("too long without a line end") << QByteArray(20000, '{');
    }

    void malformedRequests() {
        QFETCH(QByteArray, bytes);

        StartHiddenApp();
        // Shows that the instance answers before the malformed bytes arrive, so that a later
        // failure can be traced to them.
        QCOMPARE(Quillmere({u"--status"_s}).ExitCode, 0);
        const QByteArray answer = SendRaw(bytes);
        QVERIFY2(answer.endsWith('\n'), answer.constData());
        const QJsonObject reply = QJsonDocument::fromJson(answer).object();
        // If the answer is no JSON object or lacks the field, toInt falls back to -1 and the
        // comparison fails. The expected 2 is also the exit code of a usage error.
        QCOMPARE(reply[u"exitCode"_s].toInt(-1), 2);
        QVERIFY(!reply[u"error"_s].toString().isEmpty());

        const CommandLine status = Quillmere({u"--status"_s});
        QCOMPARE(status.ExitCode, 0);
        // The last run is still empty, so none of the rows, "run Documents" among them, started
        // the job.
        QCOMPARE(StatusOf(status.Output, u"Documents"_s).value(3), QString());
        QCOMPARE(_app->state(), QProcess::Running);
    }

    // The instance hears nobody but its own user: a request of another user is closed unread,
    // and the command line of another user will not talk to the instance either.
    void requestOfAnotherUserIsRefused() {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) {
            QSKIP("Needs root and setpriv to run a process as another user");
        }
        StartHiddenApp();
        QCOMPARE(Quillmere({u"--status"_s}).ExitCode, 0);

        // No request of this test's own user runs "Broken", so a last run or a queue entry for it
        // could only come from the other user.
        const QString run = uR"({"request":"run","job":"Broken"})"_s;
        const CommandLine probe =
            RunAsNobody(QStringLiteral(QUILLMERE_PROBE), {_instanceName, run});
        QCOMPARE(probe.Output, QString());
        QCOMPARE(probe.ExitCode, 1);
        // From this user, a request is answered.
        QVERIFY(!SendRaw(R"({"request":"status"})"
                         "\n"_ba)
                     .isEmpty());

        const CommandLine client = RunAsNobody(QStringLiteral(QUILLMERE_BIN_DIR "/quillmere"),
                                               {u"--run"_s, u"Broken"_s, u"--wait"_s});
        QCOMPARE(client.ExitCode, 2);
        QCOMPARE(client.Error, u"The running instance of Quillmere belongs to another user.\n"_s);

        // Being refused must not cost the instance anything: it still runs and answers its own
        // user.
        QCOMPARE(_app->state(), QProcess::Running);
        const CommandLine status = Quillmere({u"--status"_s});
        QCOMPARE(StatusOf(status.Output, u"Broken"_s).value(3), QString());
        QVERIFY(!HasStoredLog(u"Broken"_s,
                              CompositeFormat::Format(AppStrings::LogAddedToQueue(),
                                                      {AppStrings::TriggerCommandLine()})));
    }
};

// Needs no GUI application here, as the windows belong to the child process.
QTEST_GUILESS_MAIN(CommandLineEndToEndTest)
#include "CommandLineEndToEndTest.moc"
