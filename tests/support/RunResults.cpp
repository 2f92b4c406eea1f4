/*
 * Builds expected run results, strips a result down to what tests compare, and prints one when a
 * comparison fails. Missing counts stay distinct from zero throughout.
 */
#include "support/RunResults.h"

#include <QByteArray>

namespace {
// A count that is not known prints as "-", so a failure message tells it apart from a counted 0.
QByteArray Count(const std::optional<qint64>& count) {
    return count ? QByteArray::number(*count) : QByteArray("-");
}
} // namespace

RunResult RunResults::Counted(std::optional<RunResult::CopiedFiles> copied,
                              std::optional<qint64> bytes, std::optional<qint64> extraFiles,
                              std::optional<qint64> extraFolders, std::optional<qint64> failed,
                              QStringList uncountedBy) {
    RunResult result;
    result.Copied = copied;
    result.CopiedBytes = bytes;
    result.ExtraFiles = extraFiles;
    result.ExtraFolders = extraFolders;
    result.FailedEntries = failed;
    result.UncountedBy = std::move(uncountedBy);
    return result;
}

// Works on its own copy, so the caller's result keeps its lines and duration.
RunResult RunResults::CountsOf(RunResult result) {
    result.CountedLines = 0;
    result.Duration = {};
    return result;
}

// The five copied numbers are new/newer/older/changed/other, as in "copied 3/1/0/0/0, bytes 120".
char* toString(const RunResult& result) {
    QByteArray text = "copied ";
    if (result.Copied) {
        const RunResult::CopiedFiles& c = *result.Copied;
        text += QByteArray::number(c.New) + "/" + QByteArray::number(c.Newer) + "/" +
                QByteArray::number(c.Older) + "/" + QByteArray::number(c.Changed) + "/" +
                QByteArray::number(c.Other);
    } else {
        text += "-";
    }
    text += ", bytes " + Count(result.CopiedBytes) + ", extra files " + Count(result.ExtraFiles) +
            ", extra folders " + Count(result.ExtraFolders) + ", failed " +
            Count(result.FailedEntries) + ", lines " + QByteArray::number(result.CountedLines) +
            ", " + QByteArray::number(result.Duration.count()) + " ms, uncounted by [" +
            result.UncountedBy.join(u' ').toUtf8() + "]";
    // QCOMPARE releases the text with delete[], which is what qstrdup's allocation needs.
    return qstrdup(text.constData());
}
