/*
 * Tests the built schtasks program from outside, as a separate process whose home folder is a
 * temporary one. Each test runs the program through Schtasks and checks its exit code, its two
 * output streams and the files it leaves: a desktop entry under autostart and a task definition
 * under schtasks. Exported XML is also edited and imported again, to see which settings carry over
 * and which definitions are refused. The desktop entries are checked with desktop-file-validate,
 * which has to be installed for those tests to pass.
 */
#include "common/WindowsCommandLine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString TaskName = u"QuillmereAutoStart"_s;

struct Run {
    // Stays -1 when the program crashes, hangs or does not start, which matches neither of the
    // codes 0 and 1 that the tests expect.
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// A file that cannot be opened reads as empty, so the checks on its content fail rather than this
// function.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The order matters to the tests: /f is the tenth and last element, and one row cuts it off by
// position.
QStringList CreateArguments(const QString& taskRun) {
    return {u"/create"_s, u"/tn"_s,     TaskName, u"/tr"_s,     taskRun,
            u"/sc"_s,     u"onlogon"_s, u"/rl"_s, u"highest"_s, u"/f"_s};
}

QStringList QueryXmlArguments() {
    return {u"/query"_s, u"/tn"_s, TaskName, u"/xml"_s};
}

// desktop-file-validate's verdict: empty when the entry is valid.
QString ValidationErrors(const QString& path) {
    QProcess validator;
    validator.start(u"desktop-file-validate"_s, {path});
    // A missing validator also ends here, and the returned text makes the caller's check for an
    // empty result fail.
    if (!validator.waitForFinished(10000)) {
        return u"desktop-file-validate did not run"_s;
    }
    const QString output =
        QString::fromUtf8(validator.readAllStandardOutput() + validator.readAllStandardError());
    // Warnings alone pass; a non-zero exit code or the word "error" in either stream does not.
    return validator.exitCode() == 0 && !output.contains(u"error"_s) ? QString() : output;
}

} // namespace

class SchtasksProgramTest : public QObject {
    Q_OBJECT

private:
    // Replaced before each test function and each data row, so no task is left over from the one
    // before.
    std::unique_ptr<QTemporaryDir> _home;

    QString ConfigFolder() const { return _home->filePath(u"config"_s); }
    QString EntryPath() const {
        return ConfigFolder() + u"/autostart/"_s + TaskName + u".desktop"_s;
    }
    QString DefinitionPath() const {
        return ConfigFolder() + u"/schtasks/"_s + TaskName + u".xml"_s;
    }

    // Runs the program to its end and returns what it printed. Both HOME and the configuration
    // folder point into the temporary home, so the autostart entries of the person running the
    // tests stay untouched.
    Run Schtasks(const QStringList& arguments, bool withConfigHome = true) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, _home->path());
        // Removed even when it is set again below, so that a run without it does not inherit the
        // caller's value.
        environment.remove(u"XDG_CONFIG_HOME"_s);
        if (withConfigHome) {
            environment.insert(u"XDG_CONFIG_HOME"_s, ConfigFolder());
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLMERE_BIN_DIR "/schtasks"), arguments);
        Run run;
        if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        run.output = process.readAllStandardOutput();
        run.error = process.readAllStandardError();
        return run;
    }

    // Hidden entries are included because the default configuration folder, .config, starts with a
    // dot.
    QStringList HomeEntries() const {
        QStringList entries;
        QDirIterator it(_home->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries.append(it.next());
        }
        return entries;
    }

private Q_SLOTS:
    void init() {
        _home = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
    }

    void cleanup() { _home.reset(); }

    void refusesEverythingElse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("other operation") << QStringList{u"/run"_s, u"/tn"_s, TaskName};
        QTest::newRow("no task name") << QStringList{u"/query"_s};
        QTest::newRow("switch without value") << QStringList{u"/query"_s, u"/tn"_s};
        QTest::newRow("task name with a slash")
            << QStringList{u"/query"_s, u"/tn"_s, u"../escape"_s};
        QTest::newRow("switch twice")
            << QStringList{u"/query"_s, u"/tn"_s, TaskName, u"/tn"_s, TaskName};
        QTest::newRow("delete without /f") << QStringList{u"/delete"_s, u"/tn"_s, TaskName};
        // The rest of the command line stays valid, so the schedule alone must cause the refusal.
        QTest::newRow("daily schedule")
            << CreateArguments(u"/opt/q"_s).replaceInStrings(u"onlogon"_s, u"daily"_s);
        // Keeps the first nine of the ten arguments, which drops the final /f.
        QTest::newRow("create without /f") << CreateArguments(u"/opt/q"_s).mid(0, 9);
        QTest::newRow("create with both /tr and /xml")
            << QStringList{u"/create"_s, u"/tn"_s, TaskName,    u"/xml"_s,
                           u"a.xml"_s,   u"/tr"_s, u"/opt/q"_s, u"/f"_s};
        QTest::newRow("stray value") << QStringList{u"/query"_s, u"/tn"_s, TaskName, u"extra"_s};
    }

    // A refusal means exit code 1, a message on standard error alone, and a home folder in which
    // nothing at all was created.
    void refusesEverythingElse() {
        QFETCH(QStringList, arguments);
        const Run run = Schtasks(arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.error.startsWith("ERROR: "));
        QVERIFY(run.output.isEmpty());
        QCOMPARE(HomeEntries(), QStringList());
    }

    // Follows one task through its life: unknown, created, listed, exported and deleted. The steps
    // build on each other, so their order is fixed.
    void createQueryAndDelete() {
        Run run = Schtasks({u"/query"_s, u"/tn"_s, TaskName});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.error.contains("cannot find"));
        QVERIFY(run.output.isEmpty());

        run = Schtasks(CreateArguments(u"\"/opt/quillmere/bin/quillmere\" --hidden"_s));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.output.startsWith("SUCCESS: "));

        // Upper-case switches must be understood like the lower-case ones.
        run = Schtasks({u"/QUERY"_s, u"/TN"_s, TaskName});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.output.contains(TaskName.toUtf8()));

        run = Schtasks(QueryXmlArguments());
        QCOMPARE(run.exitCode, 0);
        QXmlStreamReader reader(run.output);
        QStringList elements;
        // Reads to the end, not just to the last element of interest, so that malformed XML
        // anywhere is noticed. A parse error also ends the loop and is reported right after it.
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement) {
                elements.append(reader.name().toString());
            }
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        for (const QString& name :
             {u"Task"_s, u"LogonTrigger"_s, u"Settings"_s, u"DisallowStartIfOnBatteries"_s,
              u"StopIfGoingOnBatteries"_s, u"ExecutionTimeLimit"_s, u"Priority"_s, u"Exec"_s,
              u"Command"_s, u"Arguments"_s}) {
            QVERIFY2(elements.contains(name), qPrintable(name));
        }
        // The command line names only the program, its argument and the run level, where "highest"
        // becomes HighestAvailable. The battery settings and the time limit must appear in the
        // export without having been asked for.
        for (const QByteArray& text :
             {"<DisallowStartIfOnBatteries>true</DisallowStartIfOnBatteries>"_ba,
              "<StopIfGoingOnBatteries>true</StopIfGoingOnBatteries>"_ba,
              "<ExecutionTimeLimit>PT72H</ExecutionTimeLimit>"_ba,
              "<Command>/opt/quillmere/bin/quillmere</Command>"_ba,
              "<Arguments>--hidden</Arguments>"_ba, "<RunLevel>HighestAvailable</RunLevel>"_ba}) {
            QVERIFY2(run.output.contains(text), run.output);
        }

        const QByteArray entry = ReadFile(EntryPath());
        // The line breaks on both sides pin the whole line: the quotes around the program are
        // gone, as this path needs none in a desktop entry.
        QVERIFY2(entry.contains("\nExec=/opt/quillmere/bin/quillmere --hidden\n"), entry);
        QVERIFY2(!entry.contains("Delay"), entry);
        const QString errors = ValidationErrors(EntryPath());
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        run = Schtasks({u"/delete"_s, u"/tn"_s, TaskName, u"/f"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(EntryPath()));
        QVERIFY(!QFileInfo::exists(DefinitionPath()));
        // The task is gone by now, so a second deletion must fail.
        QCOMPARE(Schtasks({u"/delete"_s, u"/tn"_s, TaskName, u"/f"_s}).exitCode, 1);
    }

    void quotesTheProgramForTheDesktop_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << u"/opt/q/quillmere"_s << "/opt/q/quillmere --hidden"_ba;
        QTest::newRow("blanks and letters beyond ASCII")
            << u"/home/ü ser/Mes Apps/日本語/quillmere"_s
            << "\"/home/ü ser/Mes Apps/日本語/quillmere\" --hidden"_ba;
        // Two layers of escaping apply: quoting puts a backslash before $ and the backquote, and
        // the entry's string format doubles that backslash. The C++ literal doubles them once
        // more, so four in the source are two in the file.
        QTest::newRow("shell characters")
            << u"/opt/a$b`c/it's (x)/q"_s << "\"/opt/a\\\\$b\\\\`c/it's (x)/q\" --hidden"_ba;
        // A percent sign starts a field code in an Exec line, so a literal one is doubled. It
        // needs no quotes.
        QTest::newRow("percent sign") << u"/opt/100%/q"_s << "/opt/100%%/q --hidden"_ba;
        // One backslash becomes two by quoting and four by the string format.
        QTest::newRow("backslash") << u"/opt/a\\b/q"_s << "\"/opt/a\\\\\\\\b/q\" --hidden"_ba;
        QTest::newRow("quotes") << u"/opt/Mes \"Apps\"/q"_s
                                << "\"/opt/Mes \\\\\"Apps\\\\\"/q\" --hidden"_ba;
        // Four backslashes for the one in the path and two before the quote make six in the file.
        // On the way in, the Windows rules treat a backslash before a quote specially too, so this
        // row tests both parsers together.
        QTest::newRow("backslash before a quote")
            << u"/opt/a\\\" b/q"_s << "\"/opt/a\\\\\\\\\\\\\" b/q\" --hidden"_ba;
    }

    // The program comes in the task's command line, quoted by the Windows rules.
    void quotesTheProgramForTheDesktop() {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        const QString taskRun =
            QString::fromStdString(quillmere::QuoteWindowsArgument(program.toStdString()));
        // The argument is added outside the quoted program, so the program must split the two
        // again by the same rules.
        QCOMPARE(Schtasks(CreateArguments(taskRun + u" --hidden"_s)).exitCode, 0);
        const QByteArray entry = ReadFile(EntryPath());
        QVERIFY2(entry.contains(QByteArray("\nExec=" + exec + "\n")), entry);
        const QString errors = ValidationErrors(EntryPath());
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        // The definition must hold the path as it was given, free of both kinds of quoting. If
        // there is no Command element, the variable stays empty and the comparison fails.
        const QByteArray xml = Schtasks(QueryXmlArguments()).output;
        QXmlStreamReader reader(xml);
        QString command;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement &&
                reader.name() == u"Command") {
                command = reader.readElementText();
            }
        }
        QCOMPARE(command, program);
    }

    void importCarriesTheAdjustedSettings() {
        QCOMPARE(Schtasks(CreateArguments(u"\"/opt/q/quillmere\" --hidden"_s)).exitCode, 0);
        // Starting from the program's own export gives a valid definition, in which just the
        // delay, one battery setting and the time limit are changed.
        QByteArray xml = Schtasks(QueryXmlArguments()).output;
        xml.replace("<LogonTrigger>", "<LogonTrigger>\n      <Delay>PT5S</Delay>");
        // The closing tag is part of the pattern, so StopIfGoingOnBatteries keeps its own true.
        xml.replace(">true</DisallowStartIfOnBatteries>", ">false</DisallowStartIfOnBatteries>");
        xml.replace("PT72H", "PT0S");
        const QString file = _home->filePath(u"task.xml"_s);
        QVERIFY(WriteFile(file, xml));

        // The task exists already; /f lets the import replace it.
        QCOMPARE(Schtasks({u"/create"_s, u"/tn"_s, TaskName, u"/xml"_s, file, u"/f"_s}).exitCode,
                 0);
        const QByteArray exported = Schtasks(QueryXmlArguments()).output;
        QVERIFY2(exported.contains("<Delay>PT5S</Delay>"), exported);
        QVERIFY2(exported.contains("<DisallowStartIfOnBatteries>false<"), exported);
        QVERIFY2(exported.contains("<ExecutionTimeLimit>PT0S<"), exported);
        const QByteArray entry = ReadFile(EntryPath());
        // The delay PT5S from the XML arrives in the desktop entry as a plain number of seconds.
        QVERIFY2(entry.contains("\nX-GNOME-Autostart-Delay=5\n"), entry);
        QVERIFY2(entry.contains("\nExec=/opt/q/quillmere --hidden\n"), entry);
        const QString errors = ValidationErrors(EntryPath());
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

    // Each row names a text in the exported definition and what replaces it, so that one defect at
    // a time is introduced.
    void importRefusesUnusableDefinitions_data() {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QByteArray>("replacement");
        QTest::newRow("malformed") << "</Task>"_ba
                                   << "</Tas>"_ba;
        // The pattern matches both the opening and the closing tag, so the XML stays well formed
        // and only the trigger's kind is wrong.
        QTest::newRow("no logon trigger") << "LogonTrigger>"_ba
                                          << "BootTrigger>"_ba;
        QTest::newRow("no command") << "<Command>/opt/q/quillmere</Command>"_ba
                                    << ""_ba;
        // Either delay would be valid alone; having two is what must be refused.
        QTest::newRow("two delays") << "<LogonTrigger>"_ba
                                    << "<LogonTrigger><Delay>PT5S</Delay><Delay>PT5S</Delay>"_ba;
        QTest::newRow("delay that is no duration") << "<LogonTrigger>"_ba
                                                   << "<LogonTrigger><Delay>soon</Delay>"_ba;
    }

    // A valid task is created first, because a refused import must leave both its definition and
    // its desktop entry exactly as they were.
    void importRefusesUnusableDefinitions() {
        QFETCH(QByteArray, edit);
        QFETCH(QByteArray, replacement);
        QCOMPARE(Schtasks(CreateArguments(u"\"/opt/q/quillmere\" --hidden"_s)).exitCode, 0);
        const QByteArray before = Schtasks(QueryXmlArguments()).output;
        const QByteArray entryBefore = ReadFile(EntryPath());
        QByteArray xml = before;
        // Without a match the replacement would change nothing, and the import would rightly
        // succeed.
        QVERIFY(xml.contains(edit));
        xml.replace(edit, replacement);
        const QString file = _home->filePath(u"task.xml"_s);
        QVERIFY(WriteFile(file, xml));

        const Run run = Schtasks({u"/create"_s, u"/tn"_s, TaskName, u"/xml"_s, file, u"/f"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.error.startsWith("ERROR: "));
        QCOMPARE(Schtasks(QueryXmlArguments()).output, before);
        QCOMPARE(ReadFile(EntryPath()), entryBefore);
    }

    // With XDG_CONFIG_HOME unset, both files must go to .config below HOME.
    void withoutConfigHomeUsesTheHomeFolder() {
        const Run run = Schtasks(CreateArguments(u"/opt/q/quillmere --hidden"_s), false);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(
            QFileInfo::exists(_home->filePath(u".config/autostart/"_s + TaskName + u".desktop"_s)));
        QVERIFY(QFileInfo::exists(_home->filePath(u".config/schtasks/"_s + TaskName + u".xml"_s)));
    }
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(SchtasksProgramTest)
#include "SchtasksProgramTest.moc"
