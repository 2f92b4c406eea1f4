/*
 * Turns run records into a JSON array and back, driven by tables that pair each member name with a
 * reading and a writing function. Members describes a record and hands its nested object to
 * CopiedMembers, so a field's two directions sit side by side and must stay in step. Read walks
 * the array and fills one record at a time from the table; Write runs the same table over each
 * record. A read error is not caught here and ends the whole read.
 */
#include "core/store/RunsJsonCodec.h"

#include "core/store/JsonMember.h"

#include <array>
#include <optional>

namespace {
using Copied = RunResult::CopiedFiles;
using CopiedMember = JsonMember<Copied>;
using Member = JsonMember<RunRecord>;

// These counts are plain numbers: a null here is a read error, unlike the optional counts made by
// CountMember.
const std::array<CopiedMember, 5> CopiedMembers = {
    CopiedMember{"New", [](JsonReader& r, Copied& c) { c.New = r.ReadInt64(); },
                 [](JsonWriter& w, const Copied& c) { w.WriteInt64(c.New); }},
    CopiedMember{"Newer", [](JsonReader& r, Copied& c) { c.Newer = r.ReadInt64(); },
                 [](JsonWriter& w, const Copied& c) { w.WriteInt64(c.Newer); }},
    CopiedMember{"Older", [](JsonReader& r, Copied& c) { c.Older = r.ReadInt64(); },
                 [](JsonWriter& w, const Copied& c) { w.WriteInt64(c.Older); }},
    CopiedMember{"Changed", [](JsonReader& r, Copied& c) { c.Changed = r.ReadInt64(); },
                 [](JsonWriter& w, const Copied& c) { w.WriteInt64(c.Changed); }},
    CopiedMember{"Other", [](JsonReader& r, Copied& c) { c.Other = r.ReadInt64(); },
                 [](JsonWriter& w, const Copied& c) { w.WriteInt64(c.Other); }},
};

// TryReadNull consumes nothing when it returns false, so the number is still there for ReadInt64.
// Null gives an empty optional, which stays distinct from a count of 0.
std::optional<qint64> ReadCount(JsonReader& reader) {
    if (reader.TryReadNull()) {
        return std::nullopt;
    }
    return reader.ReadInt64();
}

// The counterpart of ReadCount: an empty optional is written as null and a zero as 0, so both come
// back as they were.
void WriteCount(JsonWriter& writer, const std::optional<qint64>& count) {
    if (count) {
        writer.WriteInt64(*count);
    } else {
        writer.WriteNull();
    }
}

// A member over one of the result's counts.
template <std::optional<qint64> RunResult::*Count>
constexpr Member CountMember(QByteArrayView name) {
    // The field is a template argument, so the lambdas reach it without capturing anything.
    return {name, [](JsonReader& r, RunRecord& x) { x.Result.*Count = ReadCount(r); },
            [](JsonWriter& w, const RunRecord& x) { WriteCount(w, x.Result.*Count); }};
}

const std::array<Member, 11> Members = {
    Member{"JobId", [](JsonReader& r, RunRecord& x) { x.JobId = r.ReadNullableString(); },
           [](JsonWriter& w, const RunRecord& x) { w.WriteString(x.JobId); }},
    Member{"EndTime",
           [](JsonReader& r, RunRecord& x) {
               // Null becomes an invalid QDateTime, which the writer below turns back into null.
               x.EndTime = r.ReadNullableDateTime().value_or(QDateTime());
           },
           [](JsonWriter& w, const RunRecord& x) {
               w.WriteNullableDateTime(x.EndTime.isValid() ? std::optional(x.EndTime)
                                                           : std::nullopt);
           }},
    Member{"ExitCode", [](JsonReader& r, RunRecord& x) { x.ExitCode = r.ReadInt32(); },
           [](JsonWriter& w, const RunRecord& x) { w.WriteInt32(x.ExitCode); }},
    Member{"DurationMs",
           [](JsonReader& r, RunRecord& x) {
               // Stored as whole milliseconds, so 1500 is one and a half seconds; a fraction is
               // refused by ReadInt64.
               x.Result.Duration = std::chrono::milliseconds(r.ReadInt64());
           },
           [](JsonWriter& w, const RunRecord& x) { w.WriteInt64(x.Result.Duration.count()); }},
    Member{"CountedLines",
           [](JsonReader& r, RunRecord& x) { x.Result.CountedLines = r.ReadInt64(); },
           [](JsonWriter& w, const RunRecord& x) { w.WriteInt64(x.Result.CountedLines); }},
    Member{"CopiedFiles",
           [](JsonReader& r, RunRecord& x) {
               // Cleared first, so that a null leaves no counts behind even when the record
               // already held some.
               x.Result.Copied.reset();
               if (!r.TryReadNull()) {
                   // From a value: clang does not take a nested class with member initialisers
                   // for default-constructible here.
                   CopiedMember::ReadObject(r, x.Result.Copied.emplace(RunResult::CopiedFiles{}),
                                            CopiedMembers);
               }
           },
           [](JsonWriter& w, const RunRecord& x) {
               // Without counts the member is null, not an object of zeros, and reads back as
               // empty.
               if (x.Result.Copied) {
                   CopiedMember::WriteObject(w, *x.Result.Copied, CopiedMembers);
               } else {
                   w.WriteNull();
               }
           }},
    CountMember<&RunResult::CopiedBytes>("CopiedBytes"),
    CountMember<&RunResult::ExtraFiles>("ExtraFiles"),
    CountMember<&RunResult::ExtraFolders>("ExtraFolders"),
    CountMember<&RunResult::FailedEntries>("FailedEntries"),
    Member{"UncountedBy",
           [](JsonReader& r, RunRecord& x) {
               // Reading appends, so the list is emptied first; otherwise a member that occurs
               // twice would join both lists.
               x.Result.UncountedBy.clear();
               r.ReadBeginArray();
               while (r.ReadNextElement()) {
                   x.Result.UncountedBy.append(r.ReadString());
               }
           },
           [](JsonWriter& w, const RunRecord& x) {
               w.WriteBeginArray();
               for (const QString& name : x.Result.UncountedBy) {
                   w.WriteString(name);
               }
               w.WriteEndArray();
           }},
};
} // namespace

QList<RunRecord> RunsJsonCodec::Read(QByteArrayView utf8) {
    JsonReader reader(utf8);
    QList<RunRecord> records;
    // A file holding just null counts as no records, but ReadEnd still refuses text after it.
    if (reader.TryReadNull()) {
        reader.ReadEnd();
        return records;
    }
    reader.ReadBeginArray();
    while (reader.ReadNextElement()) {
        // The null is consumed by now, so the loop can step straight to the next element.
        if (reader.TryReadNull()) {
            continue;
        }
        RunRecord record;
        Member::ReadObject(reader, record, Members);
        // Records are kept by job Id, so one without it is of no use and is dropped. Repeated Ids
        // all stay in the list; RunHistory's load then keeps the first.
        if (!record.JobId.isEmpty()) {
            records.append(std::move(record));
        }
    }
    // Stray text after the closing bracket throws, and the records read so far are lost with it.
    reader.ReadEnd();
    return records;
}

QByteArray RunsJsonCodec::Write(const QList<RunRecord>& records) {
    // A size estimate of 400 bytes a record plus the two brackets, so 3 records reserve 1202.
    // Longer records just make the buffer grow.
    JsonWriter writer(records.size() * 400 + 2);
    writer.WriteBeginArray();
    for (const RunRecord& record : records) {
        Member::WriteObject(writer, record, Members);
    }
    writer.WriteEndArray();
    return writer.TakeBytes();
}
