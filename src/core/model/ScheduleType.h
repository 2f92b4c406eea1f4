#pragma once

// How a job's schedule is given. The values are those of JobConfig::ScheduleTypeIndex, as
// jobs.json stores them and as the editor lists the types.
enum class ScheduleType {
    Daily = 0,
    Hourly = 1,
    Weekly = 2,
    Monthly = 3,
    // The cron text as the user typed it.
    Custom = 4,
};
