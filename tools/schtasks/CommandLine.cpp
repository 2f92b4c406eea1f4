/*
 * Parses a schtasks-style command line in two passes. The first checks each switch against those
 * its operation allows and collects the values; the second compares the set of names given with
 * the exact combinations supported and fills in the result. The first problem met ends parsing
 * with its message.
 */
#include "CommandLine.h"

#include <QMap>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// An accepted name is a single path component, so it cannot point into another folder.
bool IsValidTaskName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..") {
        return false;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20) {
            return false;
        }
    }
    return true;
}

} // namespace

Result<CommandLine> CommandLine::Parse(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return Failure{u"no operation given"_s};
    }
    const QString verb = arguments.constFirst().toLower();
    // Switches of each operation, and whether each takes a value.
    QMap<QString, bool> known;
    if (verb == u"/query") {
        known = {{u"tn"_s, true}, {u"xml"_s, false}};
    } else if (verb == u"/delete") {
        known = {{u"tn"_s, true}, {u"f"_s, false}};
    } else if (verb == u"/create") {
        known = {{u"tn"_s, true}, {u"tr"_s, true},  {u"sc"_s, true},
                 {u"rl"_s, true}, {u"xml"_s, true}, {u"f"_s, false}};
    } else {
        return Failure{u"unknown operation \""_s + arguments.constFirst() + u'"'};
    }

    QMap<QString, QString> given;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // The first character is dropped unseen here; the test below checks that it is a slash.
        const QString name = argument.mid(1).toLower();
        if (!argument.startsWith(u'/') || !known.contains(name)) {
            return Failure{u"unexpected argument \""_s + argument + u'"'};
        }
        if (given.contains(name)) {
            return Failure{u"the switch \""_s + argument + u"\" is given twice"_s};
        }
        // A switch without a value is stored with an empty one, so its presence is read from the
        // key.
        if (!known.value(name)) {
            given.insert(name, {});
            continue;
        }
        if (i + 1 >= arguments.size()) {
            return Failure{u"the switch \""_s + argument + u"\" needs a value"_s};
        }
        // The next argument is taken whatever it looks like: in "/tr /f" the "/f" is the program,
        // not the switch.
        given.insert(name, arguments.at(++i));
    }

    CommandLine result;
    result.TaskName = given.value(u"tn"_s);
    if (!given.contains(u"tn"_s) || !IsValidTaskName(result.TaskName)) {
        return Failure{
            u"a task name (/tn) without \"/\", \"\\\" or control characters is required"_s};
    }
    // Comparing whole sets ignores order and refuses both missing and extra switches: /create with
    // /tr and /xml together fits neither form.
    const QSet<QString> names(given.keyBegin(), given.keyEnd());
    if (verb == u"/query") {
        result.Type = names.contains(u"xml"_s) ? Kind::QueryXml : Kind::Query;
    } else if (verb == u"/delete") {
        if (names != QSet<QString>{u"tn"_s, u"f"_s}) {
            return Failure{u"/delete needs /tn and /f"_s};
        }
        result.Type = Kind::Delete;
    } else if (names == QSet<QString>{u"tn"_s, u"xml"_s, u"f"_s}) {
        result.Type = Kind::Import;
        result.XmlFile = given.value(u"xml"_s);
    } else if (names == QSet<QString>{u"tn"_s, u"tr"_s, u"sc"_s, u"rl"_s, u"f"_s}) {
        if (given.value(u"sc"_s).toLower() != u"onlogon") {
            return Failure{u"only logon tasks (/sc onlogon) are supported"_s};
        }
        if (given.value(u"rl"_s).toLower() != u"highest") {
            return Failure{u"only /rl highest is supported"_s};
        }
        result.Type = Kind::Create;
        result.TaskRun = given.value(u"tr"_s);
        // Only the test trims; TaskRun keeps the text as given.
        if (result.TaskRun.trimmed().isEmpty()) {
            return Failure{u"the program to run (/tr) is empty"_s};
        }
    } else {
        return Failure{u"/create needs either /tn, /tr, /sc, /rl and /f, or /tn, /xml and /f"_s};
    }
    return result;
}
