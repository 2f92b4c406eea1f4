/*
 * Writes the text into one JSON object, whose framing takes 11 of the 16 added characters.
 */
#include "core/notify/SlackPayload.h"

#include "core/store/JsonWriter.h"

QByteArray SlackPayload::ToJson() const {
    JsonWriter writer(_text.size() + 16);
    writer.WriteBeginObject();
    writer.WriteName("text");
    writer.WriteString(_text);
    writer.WriteEndObject();
    return writer.TakeBytes();
}
