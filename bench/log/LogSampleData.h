#pragma once

#include "core/model/ErrorLogItem.h"

#include <QList>

// Log entries shaped like a busy installation's: mostly robocopy error lines with their paths,
// some run entries, English and Japanese texts, timestamps with milliseconds.
class LogSampleData {
public:
    // `count` entries starting at `first`, in increasing time.
    static QList<ErrorLogItem> Make(int first, int count);
};
