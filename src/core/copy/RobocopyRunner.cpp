#include "core/copy/RobocopyRunner.h"

#include "core/model/JobConfig.h"

using namespace Qt::StringLiterals;

namespace {

bool IsBlank(const QString& text) {
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

QString QuotedFolder(const QString& path) {
    return RobocopyRunner::EscapePathForRobocopy(RobocopyRunner::CleanFolderPath(path));
}

} // namespace

QString RobocopyRunner::FixedSwitches() {
    return u" /NP /NJH /NJS /TEE"_s;
}

QString RobocopyRunner::BuildCommand(const JobConfig& job) {
    return u'"' % QuotedFolder(job.SourcePath()) % u"\" \"" % QuotedFolder(job.DestinationPath()) %
           u"\" " % job.ExtraOptions() % FixedSwitches();
}

QString RobocopyRunner::CleanFolderPath(const QString& path) {
    if (IsBlank(path)) {
        return path;
    }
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
    if (result.size() == 2 && result.back() == u':') {
        result.append(u'\\');
    }
    return result;
}

QString RobocopyRunner::EscapePathForRobocopy(const QString& path) {
    if (path.endsWith(u'\\')) {
        return path + u'\\';
    }
    return path;
}
