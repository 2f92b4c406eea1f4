/*
 * Turns a task definition into the text of a desktop entry. The arguments string is split by
 * Windows rules, then the words are joined again under the Exec quoting rules, and the whole line
 * is escaped once more as a key file value. The two layers must stay in this order, since a reader
 * undoes the value escapes first and the quoting second.
 */
#include "AutostartEntry.h"

#include "common/WindowsCommandLine.h"

using namespace Qt::StringLiterals;

namespace {

// Characters that make an argument need quotes in an Exec value.
bool NeedsQuotes(const QString& argument) {
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    // Without quotes an empty argument would vanish when the line is joined.
    if (argument.isEmpty()) {
        return true;
    }
    for (const QChar c : argument) {
        if (reserved.contains(c)) {
            return true;
        }
    }
    return false;
}

// Percent signs are doubled with or without quotes, since a single one starts a field code: 50%
// gives 50%% and needs no quotes.
QString QuoteArgument(const QString& argument) {
    QString text = argument;
    text.replace(u'%', u"%%"_s);
    if (!NeedsQuotes(argument)) {
        return text;
    }
    QString quoted = u"\""_s;
    for (const QChar c : text) {
        // A backslash is escaped here and again by EscapeValue, so one in an argument reaches the
        // file as four.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted.append(u'\\');
        }
        quoted.append(c);
    }
    quoted.append(u'"');
    return quoted;
}

// The escapes of a string value in a desktop file.
QString EscapeValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\') {
            escaped.append(u"\\\\"_s);
        } else if (c == u'\n') {
            escaped.append(u"\\n"_s);
        } else if (c == u'\t') {
            escaped.append(u"\\t"_s);
        } else if (c == u'\r') {
            escaped.append(u"\\r"_s);
        } else {
            escaped.append(c);
        }
    }
    return escaped;
}

} // namespace

QString AutostartEntry::ExecLine(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments) {
        quoted.append(QuoteArgument(argument));
    }
    return quoted.join(u' ');
}

QByteArray AutostartEntry::Render(const QString& taskName, const TaskDefinition& definition) {
    // The command stays one argument even when its path has spaces; only Arguments is split.
    QStringList arguments{definition.Command};
    for (const std::string& argument :
         quillmere::SplitWindowsCommandLine(definition.Arguments.toStdString())) {
        arguments.append(QString::fromStdString(argument));
    }
    QString text = u"[Desktop Entry]\n"_s
                   u"Type=Application\n"_s
                   u"Name="_s +
                   EscapeValue(taskName) +
                   u"\n"_s
                   u"Comment=Logon task kept by schtasks\n"_s
                   u"Exec="_s +
                   EscapeValue(ExecLine(arguments)) +
                   u"\n"_s
                   u"Terminal=false\n"_s
                   u"NoDisplay=true\n"_s
                   u"X-GNOME-Autostart-enabled=true\n"_s;
    if (definition.LogonDelay.count() > 0) {
        text +=
            u"X-GNOME-Autostart-Delay="_s + QString::number(definition.LogonDelay.count()) + u'\n';
    }
    return text.toUtf8();
}
