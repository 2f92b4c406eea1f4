/*
 * Converts a logon task between a run line, Task Scheduler XML and the TaskDefinition fields.
 * FromXml streams through the document, tracking the path of the open element, and keeps the
 * values at a fixed set of paths; elements elsewhere are passed over. ToXml writes those fields
 * back among fixed settings. FromTaskRun fills only the program, its arguments and the run level,
 * leaving the rest at their defaults.
 */
#include "TaskDefinition.h"

#include "common/WindowsCommandLine.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Used for writing; FromXml compares local names and does not check the namespace.
const QString TaskNamespace = u"http://schemas.microsoft.com/windows/2004/02/mit/task"_s;

// "PT5S", "PT1M30S", "PT2H": the durations a logon delay is written in.
std::optional<std::chrono::seconds> ParseDuration(const QString& text) {
    // Days, hours, minutes and seconds are each optional; years, months, weeks and fractions do
    // not match.
    static const QRegularExpression pattern(
        u"^P(?:(\\d+)D)?(?:T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+)S)?)?$"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    // With each part optional the pattern also accepts "P", "PT" and "P1DT", where a part is
    // announced but missing; they are refused here.
    if (!match.hasMatch() || text.trimmed() == u"P" || text.trimmed().endsWith(u'T')) {
        return std::nullopt;
    }
    // A part left out captures an empty string, which converts to 0: "PT1M30S" gives 60 + 30 = 90,
    // "P1DT2H" gives 86400 + 7200 = 93600.
    const qint64 seconds = match.captured(1).toLongLong() * 86400 +
                           match.captured(2).toLongLong() * 3600 +
                           match.captured(3).toLongLong() * 60 + match.captured(4).toLongLong();
    return std::chrono::seconds(seconds);
}

// Takes the exact lower-case words; "True" or "1" yields no value.
std::optional<bool> ParseBoolean(const QString& text) {
    if (text == u"true") {
        return true;
    }
    if (text == u"false") {
        return false;
    }
    return std::nullopt;
}

QString BooleanText(bool value) {
    return value ? u"true"_s : u"false"_s;
}

} // namespace

TaskDefinition TaskDefinition::FromTaskRun(const QString& taskRun, bool isHighestRunLevel) {
    TaskDefinition definition;
    definition.IsHighestRunLevel = isHighestRunLevel;
    const quillmere::WindowsProgramLine line =
        quillmere::SplitWindowsProgramLine(taskRun.toStdString());
    definition.Command = QString::fromStdString(line.program);
    definition.Arguments = QString::fromStdString(line.arguments).trimmed();
    return definition;
}

Result<TaskDefinition> TaskDefinition::FromXml(const QByteArray& xml) {
    TaskDefinition definition;
    QXmlStreamReader reader(xml);
    // Names of the open elements from the root down; each start element appends one and its end
    // must remove it, or later paths would be wrong.
    QStringList path;
    QSet<QString> seen;
    bool hasLogonTrigger = false;
    bool hasCommand = false;
    auto fail = [](const QString& error) -> Result<TaskDefinition> { return Failure{error}; };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        path.append(reader.name().toString());
        const QString where = path.join(u'/');
        if (path.size() == 1 && where != u"Task") {
            return fail(u"the root element is not Task"_s);
        }
        if (where == u"Task/Triggers/LogonTrigger") {
            hasLogonTrigger = true;
        }
        // Other elements are not read but are still walked into, so that Task/Settings, for
        // example, leads to its children.
        static const QSet<QString> valued = {
            u"Task/Triggers/LogonTrigger/Delay"_s,
            u"Task/Principals/Principal/RunLevel"_s,
            u"Task/Settings/DisallowStartIfOnBatteries"_s,
            u"Task/Settings/StopIfGoingOnBatteries"_s,
            u"Task/Settings/ExecutionTimeLimit"_s,
            u"Task/Settings/Priority"_s,
            u"Task/Actions/Exec/Command"_s,
            u"Task/Actions/Exec/Arguments"_s,
        };
        if (!valued.contains(where)) {
            continue;
        }
        // One value per path: a second program or a second delay would otherwise silently replace
        // the first. Repeated containers pass as long as no value inside them repeats.
        if (seen.contains(where)) {
            return fail(u"the element "_s + where + u" appears more than once"_s);
        }
        seen.insert(where);
        // Reads up to and including the end element, so the main loop will not see that end and
        // the path is shortened here. A child element inside the value is an error of the reader.
        const QString value = reader.readElementText().trimmed();
        path.removeLast();
        if (reader.hasError()) {
            break;
        }
        const QString name = where.section(u'/', -1);
        if (name == u"Delay") {
            const auto delay = ParseDuration(value);
            if (!delay) {
                return fail(u"the logon delay \""_s + value + u"\" is not a duration"_s);
            }
            definition.LogonDelay = *delay;
        } else if (name == u"RunLevel") {
            // Any other text, not just LeastPrivilege, means the ordinary run level.
            definition.IsHighestRunLevel = value == u"HighestAvailable";
        } else if (name == u"DisallowStartIfOnBatteries" || name == u"StopIfGoingOnBatteries") {
            const auto flag = ParseBoolean(value);
            if (!flag) {
                return fail(u"the element "_s + name + u" is neither true nor false"_s);
            }
            (name == u"DisallowStartIfOnBatteries" ? definition.DisallowStartIfOnBatteries
                                                   : definition.StopIfGoingOnBatteries) = *flag;
        } else if (name == u"ExecutionTimeLimit") {
            // Checked as a duration but stored as text, so ToXml writes "PT72H" back as it was and
            // not as seconds.
            if (!ParseDuration(value)) {
                return fail(u"the execution time limit \""_s + value + u"\" is not a duration"_s);
            }
            definition.ExecutionTimeLimit = value;
        } else if (name == u"Priority") {
            bool isNumber = false;
            definition.Priority = value.toInt(&isNumber);
            if (!isNumber || definition.Priority < 0 || definition.Priority > 10) {
                return fail(u"the priority \""_s + value + u"\" is not 0 to 10"_s);
            }
        } else if (name == u"Command") {
            // The scheduler keeps a quoted program with its quotes.
            QString command = value;
            // The length test keeps a lone quote from counting as both ends. A pair with nothing
            // between leaves an empty command, which is refused below.
            if (command.size() >= 2 && command.startsWith(u'"') && command.endsWith(u'"')) {
                command = command.mid(1, command.size() - 2);
            }
            definition.Command = command;
            hasCommand = !command.isEmpty();
        } else {
            definition.Arguments = value;
        }
    }
    // Checked first, since a document cut short could also lack its trigger or program, and the
    // syntax error is the true cause.
    if (reader.hasError()) {
        return fail(u"the task XML is malformed: "_s + reader.errorString());
    }
    if (!hasLogonTrigger) {
        return fail(u"the task has no logon trigger"_s);
    }
    if (!hasCommand) {
        return fail(u"the task has no program to run"_s);
    }
    return definition;
}

QByteArray TaskDefinition::ToXml(const QString& taskName) const {
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    // Must come before Task is started, so that Task declares the namespace as the default and is
    // written without a prefix; the elements inside then inherit it.
    writer.writeDefaultNamespace(TaskNamespace);
    writer.writeStartElement(TaskNamespace, u"Task"_s);
    writer.writeAttribute(u"version"_s, u"1.2"_s);

    writer.writeStartElement(u"RegistrationInfo"_s);
    // The leading backslash puts the task in the root folder.
    writer.writeTextElement(u"URI"_s, u'\\' + taskName);
    writer.writeEndElement();

    writer.writeStartElement(u"Triggers"_s);
    writer.writeStartElement(u"LogonTrigger"_s);
    // Written in seconds alone: 90 becomes "PT90S", which ParseDuration reads as the same delay.
    // No delay writes no element.
    if (LogonDelay.count() > 0) {
        writer.writeTextElement(u"Delay"_s, u"PT"_s + QString::number(LogonDelay.count()) + u'S');
    }
    writer.writeTextElement(u"Enabled"_s, u"true"_s);
    writer.writeEndElement();
    writer.writeEndElement();

    writer.writeStartElement(u"Principals"_s);
    writer.writeStartElement(u"Principal"_s);
    writer.writeAttribute(u"id"_s, u"Author"_s);
    writer.writeTextElement(u"LogonType"_s, u"InteractiveToken"_s);
    writer.writeTextElement(u"RunLevel"_s,
                            IsHighestRunLevel ? u"HighestAvailable"_s : u"LeastPrivilege"_s);
    writer.writeEndElement();
    writer.writeEndElement();

    writer.writeStartElement(u"Settings"_s);
    writer.writeTextElement(u"MultipleInstancesPolicy"_s, u"IgnoreNew"_s);
    writer.writeTextElement(u"DisallowStartIfOnBatteries"_s,
                            BooleanText(DisallowStartIfOnBatteries));
    writer.writeTextElement(u"StopIfGoingOnBatteries"_s, BooleanText(StopIfGoingOnBatteries));
    writer.writeTextElement(u"AllowHardTerminate"_s, u"true"_s);
    writer.writeTextElement(u"StartWhenAvailable"_s, u"false"_s);
    writer.writeTextElement(u"AllowStartOnDemand"_s, u"true"_s);
    writer.writeTextElement(u"Enabled"_s, u"true"_s);
    writer.writeTextElement(u"Hidden"_s, u"false"_s);
    writer.writeTextElement(u"ExecutionTimeLimit"_s, ExecutionTimeLimit);
    writer.writeTextElement(u"Priority"_s, QString::number(Priority));
    writer.writeEndElement();

    writer.writeStartElement(u"Actions"_s);
    writer.writeAttribute(u"Context"_s, u"Author"_s);
    writer.writeStartElement(u"Exec"_s);
    // The program has an element of its own, so a path with spaces needs no quotes.
    writer.writeTextElement(u"Command"_s, Command);
    if (!Arguments.isEmpty()) {
        writer.writeTextElement(u"Arguments"_s, Arguments);
    }
    writer.writeEndElement();
    writer.writeEndElement();

    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}
