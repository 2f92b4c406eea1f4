#pragma once

#include "common/Result.h"

#include <QStringView>

class JobListModel;

// Finds a listed job by what a command line names it by.
class JobLookup {
public:
    // The row of the job whose Id is `nameOrId` (in any letter case), else of the one job named
    // exactly `nameOrId`. A Failure when no job goes by it, or when several share the name.
    static Result<int> Find(const JobListModel& jobs, QStringView nameOrId);
};
