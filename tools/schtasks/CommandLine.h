#pragma once

#include "common/Result.h"

#include <QString>
#include <QStringList>

// The command lines the stand-in understands: the five that the app's registrar sends.
struct CommandLine {
    enum class Kind {
        Query,    // /query /tn <name>
        QueryXml, // /query /tn <name> /xml
        Delete,   // /delete /tn <name> /f
        Create,   // /create /tn <name> /tr <program and arguments> /sc onlogon /rl highest /f
        Import,   // /create /tn <name> /xml <file> /f
    };

    Kind Type = Kind::Query;
    QString TaskName;
    QString TaskRun;
    QString XmlFile;

    // Switch names and the fixed values compare without letter case, as on Windows; the
    // switches may come in any order, each once. Fails with why the arguments were refused.
    static Result<CommandLine> Parse(const QStringList& arguments);
};
