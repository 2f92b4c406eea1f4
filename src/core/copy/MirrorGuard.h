#pragma once

#include "core/async/CancellationToken.h"

#include <QCoroTask>
#include <QString>

class JobConfig;

// Keeps a mirroring job from emptying its backup when its source is an empty folder, the shape
// of an unmounted drive or a disconnected share: such a run would delete everything in the
// destination. A source that is missing needs no guard; robocopy refuses it by itself.
class MirrorGuard {
public:
    // The job deletes in its destination what its source lacks: backup mode Mirror, or /MIR or
    // /PURGE among its options (read as robocopy splits them, in any case).
    static bool DeletesInDestination(const JobConfig& job);

    // The number of top-level entries in `destination` that a mirror of `source` would delete
    // because `source` is an existing, readable, empty folder; 0 in every other case (a source
    // that is missing, unreadable or not empty, a destination that is missing or empty).
    // Blocking: reads at most one entry of the source and the top level of the destination,
    // and stops reading with OperationCanceledError once `token` fires.
    static qint64 CountEntriesAtRisk(const QString& source, const QString& destination,
                                     const CancellationToken& token);

    // CountEntriesAtRisk for the job's folders when it deletes in its destination, else 0 at
    // once. The folders are read on a thread of their own, so a share that hangs holds neither
    // the UI thread nor a pool thread; the wait ends with OperationCanceledError when `token`
    // fires.
    static QCoro::Task<qint64> CheckAsync(const JobConfig& job, CancellationToken token);
};
