#pragma once

#include <QString>

class JobListModel;

// The jobs' state as a command line lists it, one job per line in list order: its name, whether
// its schedule is on ("true" or "false"), its next run and its last run (in the stored date-time
// form, empty when there is none) and its last result (the job's status text).
class JobStatusReport {
public:
    // Tab-separated, each line ended by a line feed. A backslash, tab, line feed or carriage
    // return inside a value is written as \\, \t, \n or \r, so that every job stays one line of
    // five fields.
    static QString ToText(const JobListModel& jobs);
    // A JSON array of objects with the members id, name, enabled, nextRun, lastRun and
    // lastResult; a missing date-time is null. Ends with a line feed.
    static QString ToJson(const JobListModel& jobs);
};
