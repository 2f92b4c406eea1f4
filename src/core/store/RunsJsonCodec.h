#pragma once

#include "core/model/RunRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// runs.json: one array with the last run of each job, each an object with "JobId", "EndTime",
// "ExitCode", "DurationMs", "CountedLines", "CopiedFiles" (an object with "New", "Newer",
// "Older", "Changed" and "Other"), "CopiedBytes", "ExtraFiles", "ExtraFolders", "FailedEntries"
// and "UncountedBy" (an array of switches), in that order. A count that was not counted is null.
class RunsJsonCodec {
public:
    // The records in file order; a null file or element, and a record without a job Id, give
    // none. Throws JsonReadError when the text is unreadable.
    static QList<RunRecord> Read(QByteArrayView utf8);
    static QByteArray Write(const QList<RunRecord>& records);
};
