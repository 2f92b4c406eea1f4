/*
 * Runs one schtasks-style command per process: the arguments are parsed into a CommandLine, whose
 * kind picks a handler working on the TaskStore. The handlers return the process exit code, 0 or
 * ExitFailure, with results on stdout and errors on stderr. Both ways of creating a task, from a
 * command text or from an XML file, end in Store.
 */
#include "CommandLine.h"
#include "TaskStore.h"

#include <QFile>
#include <QStringList>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int ExitFailure = 1;

void Print(std::FILE* stream, const QString& text) {
    // The counterpart of fromLocal8Bit in main: text goes out in the encoding the arguments came
    // in.
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// Returns the exit code so that a handler can report and leave in one statement.
int Fail(const QString& message) {
    Print(stderr, u"ERROR: "_s + message);
    return ExitFailure;
}

int NotFound() {
    return Fail(u"The system cannot find the file specified."_s);
}

int Query(const TaskStore& store, const QString& taskName) {
    if (!store.Exists(taskName)) {
        return NotFound();
    }
    Print(stdout,
          u"\nFolder: \\\n"_s
          u"TaskName                                 Next Run Time          Status\n"_s
          u"======================================== ====================== ==============="_s);
    // Pads the name to the 40 columns of the first header rule: "Backup" gets 34 blanks. A longer
    // name isn't cut and pushes the other columns right.
    Print(stdout, taskName.leftJustified(40) + u" N/A                    Ready"_s);
    return 0;
}

int QueryXml(const TaskStore& store, const QString& taskName) {
    if (!store.Exists(taskName)) {
        return NotFound();
    }
    const Result<TaskDefinition> read = store.Load(taskName);
    if (!read) {
        return Fail(u"The stored task \""_s + taskName + u"\" is damaged: "_s + read.Error());
    }
    // Renders the parsed definition instead of copying the file. The bytes bypass Print, which
    // would convert the UTF-8 to the local encoding and add a newline.
    const QByteArray xml = read->ToXml(taskName);
    std::fwrite(xml.constData(), 1, static_cast<size_t>(xml.size()), stdout);
    return 0;
}

// Doesn't ask whether the name is taken: a stored task of that name is replaced.
int Store(const TaskStore& store, const QString& taskName, const TaskDefinition& definition) {
    if (const Result<> saved = store.Save(taskName, definition); !saved) {
        return Fail(saved.Error());
    }
    Print(stdout,
          u"SUCCESS: The scheduled task \""_s + taskName + u"\" has successfully been created."_s);
    return 0;
}

int Import(const TaskStore& store, const QString& taskName, const QString& xmlFile) {
    QFile file(xmlFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return Fail(u"Cannot read \""_s + xmlFile + u"\": "_s + file.errorString());
    }
    // Parsed before anything is stored, so an unusable file leaves an existing task of that name
    // untouched.
    const Result<TaskDefinition> read = TaskDefinition::FromXml(file.readAll());
    if (!read) {
        return Fail(u"The task XML \""_s + xmlFile + u"\" is not usable: "_s + read.Error());
    }
    return Store(store, taskName, read.Value());
}

int Delete(const TaskStore& store, const QString& taskName) {
    // Remove succeeds when there is nothing to remove, so this check is what turns an unknown name
    // into an error.
    if (!store.Exists(taskName)) {
        return NotFound();
    }
    if (const Result<> removed = store.Remove(taskName); !removed) {
        return Fail(removed.Error());
    }
    Print(stdout,
          u"SUCCESS: The scheduled task \""_s + taskName + u"\" was successfully deleted."_s);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const Result<CommandLine> parsed = CommandLine::Parse(arguments);
    if (!parsed) {
        return Fail(u"Invalid syntax: "_s + parsed.Error() +
                    u".\nUsage: schtasks /query /tn <name> [/xml] | /delete /tn <name> /f |"_s
                    u" /create /tn <name> /tr <command> /sc onlogon /rl highest /f |"_s
                    u" /create /tn <name> /xml <file> /f"_s);
    }
    const CommandLine& command = parsed.Value();
    const TaskStore store;
    switch (command.Type) {
    case CommandLine::Kind::Query:
        return Query(store, command.TaskName);
    case CommandLine::Kind::QueryXml:
        return QueryXml(store, command.TaskName);
    case CommandLine::Kind::Delete:
        return Delete(store, command.TaskName);
    case CommandLine::Kind::Create:
        return Store(store, command.TaskName, TaskDefinition::FromTaskRun(command.TaskRun, true));
    case CommandLine::Kind::Import:
        // Leaves the switch for the return below.
        break;
    }
    return Import(store, command.TaskName, command.XmlFile);
}
