#include "core/store/LogsJsonCodec.h"

#include "core/store/JsonMember.h"

#include <array>

namespace {
using Member = JsonMember<ErrorLogItem>;
using E = ErrorLogItem;

const std::array<Member, 5> Members = {
    Member::DateTime<&E::Timestamp, &E::Timestamp>("Timestamp"),
    Member::Text<&E::JobName, &E::JobName>("JobName"),
    Member::Text<&E::FilePath, &E::FilePath>("FilePath"),
    Member::Text<&E::Message, &E::Message>("Message"),
    Member::Text<&E::LogType, &E::LogType>("LogType"),
};

// Fixed text of one entry without its five values, plus a typical timestamp.
constexpr qsizetype EntryOverhead = 90;
} // namespace

std::optional<QList<ErrorLogItem>> LogsJsonCodec::Read(QByteArrayView utf8,
                                                       const QDateTime& loadTime) {
    JsonReader reader(utf8);
    if (reader.TryReadNull()) {
        reader.ReadEnd();
        return std::nullopt;
    }
    QList<ErrorLogItem> entries;
    reader.ReadBeginArray();
    while (reader.ReadNextElement()) {
        if (reader.TryReadNull()) {
            continue;
        }
        ErrorLogItem& entry = entries.emplace_back(loadTime);
        Member::ReadObject(reader, entry, Members);
    }
    reader.ReadEnd();
    return entries;
}

QByteArray LogsJsonCodec::Write(const QList<ErrorLogItem>& entries) {
    qsizetype estimate = 2;
    for (const ErrorLogItem& entry : entries) {
        estimate += EntryOverhead + entry.JobName.size() + entry.FilePath.size() +
                    entry.Message.size() + entry.LogType.size();
    }
    JsonWriter writer(estimate);
    writer.WriteBeginArray();
    for (const ErrorLogItem& entry : entries) {
        Member::WriteObject(writer, entry, Members);
    }
    writer.WriteEndArray();
    return writer.TakeBytes();
}
