#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <optional>

// The local date and time of moments, for long runs of them: the system's UTC offset for an
// hour is asked once and kept while no clock change is near that hour, instead of a time-zone
// lookup per value. One instance serves one thread.
class LocalWallClock {
public:
    // The local date and time of `moment` as the fields of a UTC date-time, which reads them
    // without a time-zone lookup. A local date-time gives its own fields.
    QDateTime FieldsOf(const QDateTime& moment);
    // The local UTC offset, in seconds, at the moment `utcMsecs` milliseconds after the epoch.
    int OffsetAt(qint64 utcMsecs);

private:
    // The hour since the epoch whose offset is _offset.
    std::optional<qint64> _hour;
    int _offset = 0;
};
