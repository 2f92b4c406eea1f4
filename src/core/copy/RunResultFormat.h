#pragma once

#include "core/model/RunResult.h"

#include <QLocale>
#include <QString>
#include <chrono>

// The one-line summary of a run's result, in a culture's language and number format:
// "Copied 1,204 files (3.2 GB), 2 failed, 15 extra, in 4 min 12 s". Counts of zero failures and
// extras are left out; a run whose copied files were not counted says so and names the switches
// that hid them. Stateless; callable from any thread.
class RunResultFormat {
public:
    // In the culture AppStrings looks its texts up in.
    static QString Summary(const RunResult& result);
    static QString Summary(const RunResult& result, const QLocale& culture);

    // Bytes below 1 KB as they are, larger sizes with one decimal in 1024-based KB, MB, GB or TB.
    static QString Size(qint64 bytes, const QLocale& culture);
    // Seconds under a minute, minutes and seconds under an hour, else hours and minutes.
    static QString Duration(std::chrono::milliseconds duration, const QLocale& culture);
};
