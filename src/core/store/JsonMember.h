#pragma once

#include "core/store/JsonReader.h"
#include "core/store/JsonWriter.h"

#include <QByteArrayView>
#include <span>
#include <type_traits>

// One stored member of a record: its name and how it is read into and written from the record.
// A codec lists its members in stored order; reading applies them in document order.
template <typename Record>
struct JsonMember {
    QByteArrayView Name;
    void (*Read)(JsonReader& reader, Record& record);
    void (*Write)(JsonWriter& writer, const Record& record);

    // Reads one object, applying each known member as it comes and skipping unknown ones.
    static void ReadObject(JsonReader& reader, Record& record,
                           std::span<const JsonMember> members) {
        reader.ReadBeginObject();
        QByteArrayView name;
        // Stored files list the members in order, so the one after the last match is tried first.
        std::size_t expected = 0;
        while (reader.ReadNextMember(name)) {
            const std::size_t index = Find(members, name, expected);
            if (index < members.size()) {
                members[index].Read(reader, record);
                expected = index + 1;
            } else {
                reader.SkipValue();
            }
        }
    }

    // Members over a getter and a setter, or over one public field passed twice.
    template <auto Get, auto Set>
    static constexpr JsonMember Text(QByteArrayView name) {
        return {name,
                [](JsonReader& r, Record& record) { Assign<Set>(record, r.ReadNullableString()); },
                [](JsonWriter& w, const Record& record) { w.WriteString(Value<Get>(record)); }};
    }
    // A text that often repeats from one record to the next; `Slot` is the reader's shared-text
    // slot it uses, one per member.
    template <auto Get, auto Set, int Slot>
    static constexpr JsonMember SharedText(QByteArrayView name) {
        static_assert(Slot >= 0 && Slot < JsonReader::SharedTextSlots);
        return {name,
                [](JsonReader& r, Record& record) {
                    Assign<Set>(record, r.ReadNullableSharedString(Slot));
                },
                [](JsonWriter& w, const Record& record) { w.WriteString(Value<Get>(record)); }};
    }
    template <auto Get, auto Set>
    static constexpr JsonMember Int32(QByteArrayView name) {
        return {name, [](JsonReader& r, Record& record) { Assign<Set>(record, r.ReadInt32()); },
                [](JsonWriter& w, const Record& record) { w.WriteInt32(Value<Get>(record)); }};
    }
    template <auto Get, auto Set>
    static constexpr JsonMember Boolean(QByteArrayView name) {
        return {name, [](JsonReader& r, Record& record) { Assign<Set>(record, r.ReadBoolean()); },
                [](JsonWriter& w, const Record& record) { w.WriteBoolean(Value<Get>(record)); }};
    }
    template <auto Get, auto Set>
    static constexpr JsonMember DateTime(QByteArrayView name) {
        return {name, [](JsonReader& r, Record& record) { Assign<Set>(record, r.ReadDateTime()); },
                [](JsonWriter& w, const Record& record) { w.WriteDateTime(Value<Get>(record)); }};
    }
    // A date-time read as JsonReader::ReadMoment does, for files with many of them.
    template <auto Get, auto Set>
    static constexpr JsonMember Moment(QByteArrayView name) {
        return {name, [](JsonReader& r, Record& record) { Assign<Set>(record, r.ReadMoment()); },
                [](JsonWriter& w, const Record& record) { w.WriteDateTime(Value<Get>(record)); }};
    }
    template <auto Get, auto Set>
    static constexpr JsonMember NullableDateTime(QByteArrayView name) {
        return {
            name,
            [](JsonReader& r, Record& record) { Assign<Set>(record, r.ReadNullableDateTime()); },
            [](JsonWriter& w, const Record& record) {
                w.WriteNullableDateTime(Value<Get>(record));
            }};
    }

    static void WriteObject(JsonWriter& writer, const Record& record,
                            std::span<const JsonMember> members) {
        writer.WriteBeginObject();
        for (const JsonMember& member : members) {
            writer.WriteName(member.Name);
            member.Write(writer, record);
        }
        writer.WriteEndObject();
    }

private:
    template <auto Get>
    static decltype(auto) Value(const Record& record) {
        if constexpr (std::is_member_object_pointer_v<decltype(Get)>) {
            return (record.*Get);
        } else {
            return (record.*Get)();
        }
    }

    template <auto Set, typename T>
    static void Assign(Record& record, T&& value) {
        if constexpr (std::is_member_object_pointer_v<decltype(Set)>) {
            record.*Set = std::forward<T>(value);
        } else {
            (record.*Set)(std::forward<T>(value));
        }
    }

    // The index of the member called `name`, or members.size() when there is none.
    static std::size_t Find(std::span<const JsonMember> members, QByteArrayView name,
                            std::size_t expected) {
        if (expected < members.size() && members[expected].Name == name) {
            return expected;
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].Name == name) {
                return i;
            }
        }
        return members.size();
    }
};
