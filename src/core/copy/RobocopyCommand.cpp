/*
 * Builds robocopy's argument line from a job. Each folder is first cleaned by the rules of its
 * style, then escaped, and BuildCommand puts the surrounding quotes on. The order matters:
 * cleaning may leave a trailing backslash, which escaping must double so that it does not swallow
 * the closing quote.
 */
#include "core/copy/RobocopyCommand.h"

#include "common/WindowsCommandLine.h"
#include "core/model/JobConfig.h"
#include "core/text/BlankText.h"

using namespace Qt::StringLiterals;

namespace {

QString QuotedFolder(const QString& path, FolderPathStyle style) {
    return RobocopyCommand::EscapePathForRobocopy(RobocopyCommand::CleanFolderPath(path, style));
}

QString CleanWindowsFolderPath(const QString& path) {
    QStringView cleaned = QStringView(path).trimmed();
    if (!cleaned.isEmpty() && (cleaned.front() == u'"' || cleaned.back() == u'"')) {
        while (!cleaned.isEmpty() && cleaned.front() == u'"') {
            cleaned = cleaned.sliced(1);
        }
        while (!cleaned.isEmpty() && cleaned.back() == u'"') {
            cleaned.chop(1);
        }
    }
    while (!cleaned.isEmpty() && (cleaned.back() == u'\\' || cleaned.back() == u'/')) {
        cleaned.chop(1);
    }
    QString result = cleaned.toString();
    // A bare D: would mean the drive's current directory, not its root.
    if (result.size() == 2 && result.back() == u':') {
        result.append(u'\\');
    }
    return result;
}

QString CleanPosixFolderPath(const QString& path) {
    QStringView cleaned(path);
    // Stops at one character, so "///" ends as "/" and not as an empty path.
    while (cleaned.size() > 1 && cleaned.back() == u'/') {
        cleaned.chop(1);
    }
    return cleaned.toString();
}

} // namespace

QString RobocopyCommand::FixedSwitches() {
    return u" /NP /NJH /NJS /TEE"_s;
}

QString RobocopyCommand::BuildCommand(const JobConfig& job, FolderPathStyle style) {
    return u'"' % QuotedFolder(job.SourcePath(), style) % u"\" \"" %
           QuotedFolder(job.DestinationPath(), style) % u"\" " % job.ExtraOptions() %
           FixedSwitches();
}

QString RobocopyCommand::CleanFolderPath(const QString& path, FolderPathStyle style) {
    if (BlankText::IsBlank(path)) {
        return path;
    }
    return style == FolderPathStyle::Windows ? CleanWindowsFolderPath(path)
                                             : CleanPosixFolderPath(path);
}

QString RobocopyCommand::EscapePathForRobocopy(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    return QString::fromStdString(quillmere::EscapeWindowsArgument(path.toStdString()));
}
