#pragma once

#include "core/store/JsonDateTime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

// Writes compact JSON (one line, no spaces) in pure ASCII: strings escape every character
// outside printable ASCII, every control character and the HTML-sensitive characters
// " < > & ' + ` as \u escapes with upper-case hex digits (\n \r \t \b \f and \\ in short form).
// Commas are placed automatically; the caller writes names and values in order.
class JsonWriter {
public:
    explicit JsonWriter(qsizetype reserve = 0);

    void WriteBeginArray();
    void WriteEndArray();
    void WriteBeginObject();
    void WriteEndObject();
    // `name` is written as it stands: plain ASCII that needs no escaping.
    void WriteName(QByteArrayView name);

    // A null QString is written as JSON null.
    void WriteString(const QString& value);
    void WriteInt32(qint32 value);
    void WriteInt64(qint64 value);
    void WriteBoolean(bool value);
    void WriteNull();
    void WriteDateTime(const QDateTime& value);
    void WriteNullableDateTime(const std::optional<QDateTime>& value);

    QByteArray TakeBytes();

private:
    void BeforeValue();
    void AppendEscaped(QStringView text);
    // Room for `count` more bytes at the end of the text written so far.
    char* Reserve(qsizetype count);
    void Put(QByteArrayView text);
    void Put(char c);

    // Grown ahead of need; only the first _size bytes are written text.
    QByteArray _out;
    qsizetype _size = 0;
    bool _needsComma = false;
    JsonDateTime::OffsetCache _offsets;
};
