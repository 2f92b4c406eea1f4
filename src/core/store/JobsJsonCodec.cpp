/*
 * Turns the text of a job file into JobConfig objects and back, driven by one table that both
 * directions share. Reading pulls values through a JsonReader and applies them through the setters
 * named in the table; writing walks the same table through the getters, so an entry changed there
 * changes both. Malformed text leaves Read as an exception, and the jobs built so far are freed
 * with it.
 */
#include "core/store/JobsJsonCodec.h"

#include "core/store/JsonMember.h"

#include <array>

namespace {
using Member = JsonMember<JobConfig>;
using J = JobConfig;

// This is the order written. Reading accepts another order, but finds a member fastest when the
// file follows this one. A member absent from an object keeps what the JobConfig constructor gave
// it.
const std::array<Member, 20> Members = {
    Member::Text<&J::Id, &J::SetId>("Id"),
    Member::Text<&J::Name, &J::SetName>("Name"),
    Member::Text<&J::SourcePath, &J::SetSourcePath>("SourcePath"),
    Member::Text<&J::DestinationPath, &J::SetDestinationPath>("DestinationPath"),
    Member::Text<&J::ExtraOptions, &J::SetExtraOptions>("ExtraOptions"),
    Member::Text<&J::CronExpression, &J::SetCronExpression>("CronExpression"),
    Member::NullableDateTime<&J::LastRun, &J::SetLastRun>("LastRun"),
    Member::Text<&J::Status, &J::SetStatus>("Status"),
    Member::Boolean<&J::IsEnabled, &J::SetIsEnabled>("IsEnabled"),
    Member::Int32<&J::BackupModeIndex, &J::SetBackupModeIndex>("BackupModeIndex"),
    Member::Int32<&J::ThreadModeIndex, &J::SetThreadModeIndex>("ThreadModeIndex"),
    Member::Int32<&J::OptimizeModeIndex, &J::SetOptimizeModeIndex>("OptimizeModeIndex"),
    Member::Boolean<&J::UseCompression, &J::SetUseCompression>("UseCompression"),
    Member::Boolean<&J::UseBackupMode, &J::SetUseBackupMode>("UseBackupMode"),
    Member::Int32<&J::ScheduleTypeIndex, &J::SetScheduleTypeIndex>("ScheduleTypeIndex"),
    Member::Int32<&J::ScheduleHour, &J::SetScheduleHour>("ScheduleHour"),
    Member::Int32<&J::ScheduleMinute, &J::SetScheduleMinute>("ScheduleMinute"),
    Member::Int32<&J::ScheduleDayOfWeek, &J::SetScheduleDayOfWeek>("ScheduleDayOfWeek"),
    Member::Int32<&J::ScheduleDayOfMonth, &J::SetScheduleDayOfMonth>("ScheduleDayOfMonth"),
    Member::NullableDateTime<&J::ScheduleSavedAt, &J::SetScheduleSavedAt>("ScheduleSavedAt"),
};
} // namespace

std::optional<JobsJsonCodec::Jobs> JobsJsonCodec::Read(QByteArrayView utf8) {
    JsonReader reader(utf8);
    if (reader.TryReadNull()) {
        // Text after the literal is refused, so a null result means the file held nothing else; an
        // empty array gives an empty list instead.
        reader.ReadEnd();
        return std::nullopt;
    }
    Jobs jobs;
    reader.ReadBeginArray();
    while (reader.ReadNextElement()) {
        if (reader.TryReadNull()) {
            continue;
        }
        auto job = std::make_unique<JobConfig>();
        Member::ReadObject(reader, *job, Members);
        jobs.push_back(std::move(job));
    }
    reader.ReadEnd();
    return jobs;
}

QByteArray JobsJsonCodec::Write(const Jobs& jobs) {
    JsonWriter writer(qsizetype(jobs.size()) * 640 + 2);
    writer.WriteBeginArray();
    for (const auto& job : jobs) {
        Member::WriteObject(writer, *job, Members);
    }
    writer.WriteEndArray();
    return writer.TakeBytes();
}
