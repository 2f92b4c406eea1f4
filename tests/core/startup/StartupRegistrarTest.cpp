#include "core/startup/StartupRegistrar.h"

#include "support/FakeClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Waits on real processes: generous for loaded and sanitizer runs, and free when they end sooner.
constexpr int ProcessWait = 60000;

// A settings block shaped like the scheduler's export, with `settings` inside it.
QString TaskXml(const QString& settings, const QString& lineEnd = u"\n"_s) {
    QStringList lines{
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"_s,
        u"<Task version=\"1.2\">"_s,
        u"  <Triggers>"_s,
        u"    <LogonTrigger>"_s,
        u"      <Enabled>true</Enabled>"_s,
        u"    </LogonTrigger>"_s,
        u"  </Triggers>"_s,
        u"  <Settings>"_s,
    };
    // Splitting at line feeds gives every settings line the same `lineEnd` as the frame around it
    // when the list is joined.
    lines.append(settings.split(u'\n'));
    lines.append({u"  </Settings>"_s, u"</Task>"_s});
    return lines.join(lineEnd);
}

// Holds the opening tag as well as the delay, because it replaces the tag's whole line in the
// expected texts.
const QString DelayedTrigger = u"    <LogonTrigger>\n      <Delay>PT5S</Delay>\n"_s;

bool WriteProgram(const QString& path, const QByteArray& script) {
    QFile file(path);
    // The checks stop at the first failure, so a script that was not fully written is never made
    // executable. `file` closes on return, which flushes the script before a caller runs it.
    return file.open(QIODevice::WriteOnly) && file.write(script) == script.size() &&
           file.setPermissions(file.permissions() | QFile::ExeOwner);
}

template <typename T>
T Await(QCoro::Task<T> task) {
    // Runs an event loop until the task ends, so process signals still arrive while the test
    // function itself stays an ordinary blocking one.
    return QCoro::waitFor(std::move(task));
}

} // namespace

// The registrar against the real schtasks stand-in, in a temporary config folder.
class StartupRegistrarTest : public QObject {
    Q_OBJECT

private:
    // Made anew by init() and deleted by cleanup(); the path helpers below dereference it, so they
    // can be used only between the two.
    std::unique_ptr<QTemporaryDir> _root;
    // The schtasks the registrar runs: the stand-in, or a fake of the test's.
    QString _schtasks;

    QString ConfigFolder() const { return _root->filePath(u"config"_s); }
    // The blank and the umlaut carry quoting and encoding into every test that passes a temporary
    // file to schtasks.
    QString TemporaryFolder() const { return _root->filePath(u"tmp mit Ümlaut"_s); }
    // Follows from XDG_CONFIG_HOME, which init() sets to the config folder.
    QString EntryPath() const {
        return ConfigFolder() + u"/autostart/QuillmereAutoStart.desktop"_s;
    }

    // Runs the stand-in directly, as a user of the terminal would.
    QByteArray Schtasks(const QStringList& arguments, int* exitCode = nullptr) const {
        // The arguments go over as a list, so no command-line quoting is involved. The child
        // inherits the environment set by init() and therefore sees the same config folder as the
        // registrar.
        QProcess process;
        process.start(QStringLiteral(QUILLMERE_BIN_DIR "/schtasks"), arguments);
        process.waitForFinished(10000);
        if (exitCode != nullptr) {
            *exitCode = process.exitCode();
        }
        return process.readAllStandardOutput();
    }

    QByteArray ExportedXml() const {
        return Schtasks({u"/query"_s, u"/tn"_s, u"QuillmereAutoStart"_s, u"/xml"_s});
    }

    // A program `schtasks` with `script`, which the registrar runs from now on.
    void UseFakeProgram(const QByteArray& script) {
        const QString folder = _root->filePath(u"fake"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(WriteProgram(folder + u"/schtasks"_s, script));
        _schtasks = folder + u"/schtasks"_s;
    }

private Q_SLOTS:
    void init() {
        // The stand-in is built for Linux only; on Windows schtasks is the system's, whose tasks
        // a test must not change, so only the pure parts run there.
        static const QStringList pure{u"buildsTheFiveCommandLines"_s,
                                      u"namesTheTemporaryFileAfterTheTask"_s,
                                      u"adjustsTheExportedDefinition"_s};
        if (!QFileInfo::exists(QStringLiteral(QUILLMERE_BIN_DIR "/schtasks")) &&
            !pure.contains(QLatin1StringView(QTest::currentTestFunction()))) {
            QSKIP("needs the schtasks stand-in, which is built for Linux only");
        }
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
        // Only the temporary folder is created here. The config folder is left out on purpose of
        // noTaskMeansNotRegisteredAndCreatesNothing, which fails if a query makes it.
        QVERIFY(QDir().mkpath(TemporaryFolder()));
        qputenv("XDG_CONFIG_HOME", ConfigFolder().toUtf8());
        // The temporary folder: TMPDIR on Linux, TMP on Windows. qputenv takes the system's
        // 8-bit encoding: UTF-8 on Linux, the ANSI code page on Windows.
        qputenv("TMPDIR", TemporaryFolder().toLocal8Bit());
        qputenv("TMP", TemporaryFolder().toLocal8Bit());
        // Undoes the replacement that an earlier test made through UseFakeProgram() or by
        // assigning a path.
        _schtasks = QStringLiteral(QUILLMERE_BIN_DIR "/schtasks");
    }

    void cleanup() {
        // Windows would otherwise make the next temporary folders in this deleted one.
        qunsetenv("TMP");
        // Deletes the folder with all that the test left in it, such as desktop entries and fake
        // programs.
        _root.reset();
    }

    void buildsTheFiveCommandLines() {
        QCOMPARE(StartupRegistrar::QueryCommandLine(), u"/query /tn \"QuillmereAutoStart\""_s);
        QCOMPARE(StartupRegistrar::XmlQueryCommandLine(),
                 u"/query /tn \"QuillmereAutoStart\" /xml"_s);
        QCOMPARE(StartupRegistrar::DeleteCommandLine(), u"/delete /tn \"QuillmereAutoStart\" /f"_s);
        // The value of /tr is itself a command line. The program is quoted because of its blank,
        // then the whole value is quoted again, which turns the inner quotes into \". Backslashes
        // that stand before no quote stay single.
        QCOMPARE(StartupRegistrar::CreateCommandLine(u"C:\\Program Files\\Q\\Quillmere.exe"_s),
                 u"/create /tn \"QuillmereAutoStart\" /tr \"\\\"C:\\Program "
                 u"Files\\Q\\Quillmere.exe\\\" --hidden\" /sc onlogon /rl highest /f"_s);
        QCOMPARE(StartupRegistrar::ImportCommandLine(u"C:\\Temp\\a b.xml"_s),
                 u"/create /tn \"QuillmereAutoStart\" /xml \"C:\\Temp\\a b.xml\" /f"_s);
        // Linux names may hold quotes: the program is quoted in the task's command line, and
        // that command line once more as the value of /tr.
        QCOMPARE(StartupRegistrar::CreateCommandLine(u"/home/me/Apps \"x\"/quillmere"_s),
                 u"/create /tn \"QuillmereAutoStart\" /tr \"\\\"/home/me/Apps "
                 u"\\\\\\\"x\\\\\\\"/quillmere\\\" --hidden\" /sc onlogon /rl highest /f"_s);
        // The path is quoted only once here, so a quote in it gets one backslash. In the /tr value
        // above it gets three: \" after the first quoting, then \\\" after the second.
        QCOMPARE(StartupRegistrar::ImportCommandLine(u"/tmp/a \"b\".xml"_s),
                 u"/create /tn \"QuillmereAutoStart\" /xml \"/tmp/a \\\"b\\\".xml\" /f"_s);
    }

    // The program that the definition starts, as the scheduler's export writes it.
    void readsTheProgramOfTheTask_data() {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("program");
        // The declared return type makes the result a QString even where Qt's string builder lets
        // + return a proxy that refers to its operands.
        const auto task = [](const QString& exec) -> QString {
            return u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" "
                   u"xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                   u"  <Actions Context=\"Author\">\n    <Exec>\n"_s +
                   exec + u"\n    </Exec>\n  </Actions>\n</Task>\n"_s;
        };
        // The pair of quotes around the whole command is dropped, and the arguments are no part of
        // the program.
        QTest::newRow("quoted, as the scheduler keeps it")
            << task(u"<Command>\"C:\\Program Files\\Q\\Quillmere.exe\"</Command>"
                    u"<Arguments>--hidden</Arguments>"_s)
            << u"C:\\Program Files\\Q\\Quillmere.exe"_s;
        // The XML escapes are decoded: &amp;amp; becomes &amp;, and the blanks do not end the
        // program's name although nothing quotes it.
        QTest::newRow("unquoted, with escaped markup")
            << task(u"<Command>/opt/R&amp;D &lt;x&gt; &quot;y&quot;/quillmere</Command>"_s)
            << u"/opt/R&D <x> \"y\"/quillmere"_s;
        // Quotes that do not enclose the whole text belong to the name and stay.
        QTest::newRow("quotes inside the name")
            << task(u"<Command>/opt/Mes \"Apps\"/quillmere</Command>"_s)
            << u"/opt/Mes \"Apps\"/quillmere"_s;
        QTest::newRow("only arguments")
            << task(u"<Arguments>/opt/q/quillmere</Arguments>"_s) << QString();
        // A Command outside Actions and Exec does not count, so searching the text for the tag
        // alone would fail this row.
        QTest::newRow("command elsewhere")
            << u"<Task><Command>/opt/q/quillmere</Command></Task>"_s << QString();
        QTest::newRow("not XML") << u"/opt/q/quillmere"_s << QString();
    }

    void readsTheProgramOfTheTask() {
        QFETCH(QString, definition);
        QFETCH(QString, program);
        // No program and an empty program both compare as an empty text here, so the rows do not
        // tell them apart.
        QCOMPARE(StartupRegistrar::ProgramOfTask(definition).value_or(QString()), program);
    }

    // A real program whose path holds what the Windows and the desktop-entry rules both treat
    // specially: the task names it exactly, and the desktop starts it from the entry.
    void registerCarriesAnyProgramPath_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("quotes and blanks") << u"Mes \"Apps\" x"_s;
        QTest::newRow("quote at the end") << u"Apps \""_s;
        // The folder is named a\" b. A backslash right before a quote needs care, since Windows
        // quoting doubles such backslashes before it escapes the quote.
        QTest::newRow("backslash before a quote") << u"a\\\" b"_s;
        QTest::newRow("trailing backslash") << u"dir\\"_s;
        // Inside a quoted Exec value the desktop-entry rules require a backslash before $ and `,
        // while the other characters here stand as they are.
        QTest::newRow("shell characters") << u"$HOME `id` ; 'x' (y) ~ a=b"_s;
        QTest::newRow("markup") << u"<R&D> \"x\""_s;
    }

    void registerCarriesAnyProgramPath() {
        QFETCH(QString, folder);
        const QString program = _root->filePath(folder + u"/quillmere"_s);
        const QString launched = _root->filePath(u"launched"_s);
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        // The program records how it was called: printf repeats its format for each argument, so
        // every one gets its own line in angle brackets and a path split at a blank would show as
        // two lines.
        QVERIFY(WriteProgram(program, "#!/bin/sh\nprintf '<%s>\\n' \"$0\" \"$@\" > '" +
                                          launched.toUtf8() + "'\n"));

        QVERIFY(Await(StartupRegistrar::RegisterAsync(_schtasks, program)));

        QVERIFY(Await(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks, program)));
        // One more letter at the end must already count as another program, which rules out a
        // comparison by prefix.
        QVERIFY(!Await(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks, program + u'x')));
        QCOMPARE(StartupRegistrar::ProgramOfTask(QString::fromUtf8(ExportedXml())), program);
        QProcess validator;
        // With both channels merged, a mere warning fails the check below too, since it requires
        // empty output as well as exit code 0.
        validator.setProcessChannelMode(QProcess::MergedChannels);
        validator.start(u"desktop-file-validate"_s, {EntryPath()});
        QVERIFY(validator.waitForFinished(ProcessWait));
        QVERIFY2(validator.exitCode() == 0 && validator.readAll().isEmpty(),
                 TestFiles::ReadAll(EntryPath()).constData());
        // GLib's reading of the entry starts exactly the program, with its one argument.
        QProcess launcher;
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(u"gio"_s, {u"launch"_s, EntryPath()});
        QVERIFY(launcher.waitForFinished(ProcessWait));
        QCOMPARE(launcher.exitCode(), 0);
        // gio may return before the launched program has written its file, so the content is
        // polled until it matches.
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::ReadAll(launched),
                                  "<" + program.toUtf8() + ">\n<--hidden>\n", ProcessWait);
    }

    void namesTheTemporaryFileAfterTheTask() {
        const QString first = StartupRegistrar::NewTemporaryXmlPath();
        // Holds only because init() changed the environment in this same process, and the path is
        // worked out at the time of the call.
        QCOMPARE(QFileInfo(first).absolutePath(), TemporaryFolder());
        QVERIFY2(QRegularExpression(u"^QuillmereAutoStart_[0-9a-f]{32}\\.xml$"_s)
                     .match(QFileInfo(first).fileName())
                     .hasMatch(),
                 qPrintable(first));
        // Two calls in a row give different names, so registrations that overlap do not share a
        // file.
        QVERIFY(first != StartupRegistrar::NewTemporaryXmlPath());
    }

    void adjustsTheExportedDefinition_data() {
        QTest::addColumn<QString>("exported");
        QTest::addColumn<QString>("expected");
        const QString limit = u"    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"_s;
        // Takes its text by value because replace() changes it in place. The pattern ends in a
        // bare line feed and does not match a CR LF text, so that row makes its own replacement.
        const auto adjusted = [](QString xml) {
            return xml.replace(u"    <LogonTrigger>\n"_s, DelayedTrigger);
        };

        QTest::newRow("72-hour limit replaced, batteries allowed")
            << TaskXml(u"    <DisallowStartIfOnBatteries>true</DisallowStartIfOnBatteries>\n"
                       u"    <StopIfGoingOnBatteries>true</StopIfGoingOnBatteries>\n"
                       u"    <ExecutionTimeLimit>PT72H</ExecutionTimeLimit>\n"
                       u"    <Priority>7</Priority>"_s)
            << adjusted(
                   TaskXml(u"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
                           u"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"_s +
                           limit + u"\n    <Priority>7</Priority>"_s));
        // The opening and closing tags differ in letter case from each other and from the usual
        // spelling; the whole element is replaced, tags included.
        QTest::newRow("limit in another letter case")
            << TaskXml(u"    <executionTimeLimit>P3D</EXECUTIONTIMELIMIT>"_s)
            << adjusted(TaskXml(limit));
        QTest::newRow("limit inserted before the priority")
            << TaskXml(u"    <Priority>7</Priority>"_s)
            << adjusted(TaskXml(limit + u"\n    <Priority>7</Priority>"_s));
        // The new element goes directly before the end tag, behind the two blanks that indented
        // it. It thus ends up with six blanks, and the end tag gets a line feed and two new ones.
        QTest::newRow("limit inserted before the end of the settings")
            << TaskXml(u"    <Enabled>true</Enabled>"_s)
            << adjusted(TaskXml(u"    <Enabled>true</Enabled>\n  "_s + limit));
        // Input that already has the wanted values gains nothing but the delay; no second limit is
        // added.
        QTest::newRow("false battery flags stay")
            << TaskXml(u"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"_s +
                       limit)
            << adjusted(TaskXml(
                   u"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"_s +
                   limit));
        // The export's own line ends stay; what is inserted is separated by line feeds.
        QTest::newRow("CR LF export")
            << TaskXml(
                   u"    <ExecutionTimeLimit>PT72H</ExecutionTimeLimit>\r\n    <Priority>7</Priority>"_s,
                   u"\r\n"_s)
            << TaskXml(limit + u"\r\n    <Priority>7</Priority>"_s, u"\r\n"_s)
                   .replace(u"<LogonTrigger>"_s, u"<LogonTrigger>\n      <Delay>PT5S</Delay>"_s);
        // The limit does not depend on the trigger: it is inserted even when there is no place for
        // a delay.
        QTest::newRow("no logon trigger, no delay")
            << u"<Settings>\n  </Settings>"_s << u"<Settings>\n  "_s + limit + u"\n  </Settings>"_s;
    }

    void adjustsTheExportedDefinition() {
        QFETCH(QString, exported);
        QFETCH(QString, expected);
        QCOMPARE(StartupRegistrar::AdjustTaskXml(exported), expected);
    }

    void noTaskMeansNotRegisteredAndCreatesNothing() {
        QVERIFY(!Await(StartupRegistrar::IsRegisteredAsync(_schtasks)));
        QVERIFY(!Await(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks, u"/opt/quillmere"_s)));
        QVERIFY(!QFileInfo::exists(ConfigFolder()));
    }

    void registerCreatesTheAdjustedTask() {
        // Nothing is created at this path, so registering does not depend on the program being
        // there.
        const QString program = _root->filePath(u"Mes Programmes/Quillmère 日本/quillmere"_s);
        QVERIFY(Await(StartupRegistrar::RegisterAsync(_schtasks, program)));

        QVERIFY(Await(StartupRegistrar::IsRegisteredAsync(_schtasks)));
        QVERIFY(Await(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks, program)));
        QVERIFY(!Await(
            StartupRegistrar::IsValidlyRegisteredAsync(_schtasks, _root->filePath(u"other"_s))));
        // Linux file names differ by letter case: another folder, another program.
        QVERIFY(!Await(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks, program.toUpper())));

        const QString xml = QString::fromUtf8(ExportedXml());
        // The limit, the battery flags and the delay come from importing the adjusted export, the
        // run level from the first /create. Command is followed directly by the path, so the
        // stored program carries no quotes.
        for (const QString& element :
             {u"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"_s,
              u"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"_s,
              u"<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"_s, u"<Delay>PT5S</Delay>"_s,
              u"<RunLevel>HighestAvailable</RunLevel>"_s, QString(u"<Command>"_s + program),
              u"<Arguments>--hidden</Arguments>"_s}) {
            QVERIFY2(xml.contains(element), qPrintable(element + u"\n"_s + xml));
        }
        const QByteArray entry = TestFiles::ReadAll(EntryPath());
        // The line feeds on both sides pin the complete line, so an extra argument or a missing
        // quote fails.
        QVERIFY2(entry.contains(QByteArray("\nExec=\"" + program.toUtf8() + "\" --hidden\n")),
                 entry);
        // The task's delay of PT5S reaches the desktop entry as plain seconds.
        QVERIFY2(entry.contains("\nX-GNOME-Autostart-Delay=5\n"), entry);
        QCOMPARE(QProcess::execute(u"desktop-file-validate"_s, {EntryPath()}), 0);
        // The XML file for the import must be gone once RegisterAsync() has finished.
        QCOMPARE(QDir(TemporaryFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void unregisterRemovesTheTask() {
        QVERIFY(
            Await(StartupRegistrar::RegisterAsync(_schtasks, u"/opt/quillmere/bin/quillmere"_s)));
        // Without this check, the entry's absence after the removal would also fit a registration
        // that never wrote it.
        QVERIFY(QFileInfo::exists(EntryPath()));
        QVERIFY(Await(StartupRegistrar::UnregisterAsync(_schtasks)));
        QVERIFY(!Await(StartupRegistrar::IsRegisteredAsync(_schtasks)));
        QVERIFY(!QFileInfo::exists(EntryPath()));
        // Deleting what is not there is harmless.
        QVERIFY(Await(StartupRegistrar::UnregisterAsync(_schtasks)));
    }

    void failedExportLeavesTheTaskAsCreated() {
        UseFakeProgram("#!/bin/sh\n"
                       "case \"$*\" in *'/query'*'/xml'*) exit 1 ;; esac\n"
                       "exec '" QUILLMERE_BIN_DIR "/schtasks' \"$@\"\n");
        // Registering still succeeds: the task exists after the first /create, and only the later
        // adjustment is lost.
        QVERIFY(
            Await(StartupRegistrar::RegisterAsync(_schtasks, u"/opt/quillmere/bin/quillmere"_s)));
        QVERIFY(Await(StartupRegistrar::IsRegisteredAsync(_schtasks)));
        const QByteArray xml = ExportedXml();
        // This is the limit the plain /create leaves, which shows that no adjusted definition was
        // imported.
        QVERIFY2(xml.contains("<ExecutionTimeLimit>PT72H</ExecutionTimeLimit>"), xml);
        QVERIFY(!TestFiles::ReadAll(EntryPath()).contains("Delay"));
        QCOMPARE(QDir(TemporaryFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void missingProgram() {
        // The folder does not exist, so the process cannot even start. The two queries answer this
        // with false, while registering and unregistering return an error.
        _schtasks = _root->filePath(u"nothing here/schtasks"_s);
        QVERIFY(!Await(StartupRegistrar::IsRegisteredAsync(_schtasks)));
        QVERIFY(!Await(StartupRegistrar::IsValidlyRegisteredAsync(_schtasks, u"/opt/quillmere"_s)));
        const Result<> registered =
            Await(StartupRegistrar::RegisterAsync(_schtasks, u"/opt/quillmere"_s));
        const Result<> unregistered = Await(StartupRegistrar::UnregisterAsync(_schtasks));
        // Pointers let the loop visit both results without copying them into the list.
        for (const Result<>* outcome : {&registered, &unregistered}) {
            QVERIFY(!*outcome);
            // The message names the file only, not the folder it was looked for in.
            QCOMPARE(outcome->Error(), u"The program \"schtasks\" could not be started"_s);
        }
    }

    void hangingQueryEndsAfterFiveSeconds() {
        // Prints the task name at once, then never ends.
        UseFakeProgram("#!/bin/sh\necho QuillmereAutoStart\nexec sleep 60\n");
        FakeClock clock;
        TaskProbe<bool> probe(StartupRegistrar::IsRegisteredAsync(_schtasks, clock));
        // Real time for the script to start and print its line; the fake clock does not move
        // meanwhile.
        QTest::qWait(200);
        // One millisecond short of the limit the query must still be waiting; the next millisecond
        // ends it.
        clock.Advance(StartupRegistrar::QueryTimeout - 1ms);
        QTest::qWait(100);
        QVERIFY(!probe.IsDone());
        clock.Advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), ProcessWait);
        QVERIFY(probe.Succeeded());
        // The name was printed, yet the answer is no: output from a query that timed out does not
        // count.
        QVERIFY(!probe.Value());
    }

    // A query that ignores the request to end is ended by force once its grace has passed on
    // the same clock.
    void hangingQueryThatIgnoresTheEndIsKilledAfterItsGrace() {
        // A signal ignored by the shell stays ignored after exec, so sleep does not react to the
        // request to end either.
        UseFakeProgram("#!/bin/sh\ntrap '' TERM\necho QuillmereAutoStart\nexec sleep 60\n");
        FakeClock clock;
        TaskProbe<bool> probe(StartupRegistrar::IsRegisteredAsync(_schtasks, clock));
        QTest::qWait(200);
        clock.Advance(StartupRegistrar::QueryTimeout);
        // Twice the grace passes in real time while the fake clock stands still, so a grace
        // measured by a real timer would be caught here. qWait() takes milliseconds, and the count
        // is passed on as such.
        QTest::qWait(static_cast<int>(2 * StartupRegistrar::TerminationGrace.count()));
        QVERIFY(!probe.IsDone());
        // Only now does the grace run out on the clock that the query was given, and the process
        // is killed.
        clock.Advance(StartupRegistrar::TerminationGrace);
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsDone(), ProcessWait);
        QVERIFY(probe.Succeeded());
        QVERIFY(!probe.Value());
    }
};

QTEST_GUILESS_MAIN(StartupRegistrarTest)
#include "StartupRegistrarTest.moc"
