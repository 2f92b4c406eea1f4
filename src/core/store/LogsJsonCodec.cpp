#include "core/store/LogsJsonCodec.h"

#include "core/store/JsonMember.h"

#include <array>
#include <cstring>

namespace {
using Member = JsonMember<ErrorLogItem>;
using E = ErrorLogItem;

const std::array<Member, 5> Members = {
    Member::DateTime<&E::Timestamp, &E::Timestamp>("Timestamp"),
    Member::SharedText<&E::JobName, &E::JobName, 0>("JobName"),
    Member::SharedText<&E::FilePath, &E::FilePath, 1>("FilePath"),
    Member::SharedText<&E::Message, &E::Message, 2>("Message"),
    Member::SharedText<&E::LogType, &E::LogType, 3>("LogType"),
};

qsizetype CountBraces(QByteArrayView text) {
    qsizetype count = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '{', std::size_t(end - p)))); ++p) {
        ++count;
    }
    return count;
}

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
    // Every entry opens a brace and takes at least three bytes, which bounds their number.
    entries.reserve(qMin(CountBraces(utf8), utf8.size() / 3 + 1));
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
