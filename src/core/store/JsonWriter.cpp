/*
 * Builds JSON text straight into one byte buffer, with no tree in between. Each value goes through
 * BeforeValue, which uses a single flag to decide on the comma, so nesting needs no stack: opening
 * a container clears the flag and closing one sets it. The bytes are placed through Reserve, which
 * makes room, while the writing method then advances _size itself. TakeBytes cuts the buffer to
 * that size and hands it over.
 */
#include "core/store/JsonWriter.h"

#include "core/store/JsonDateTime.h"

#include <array>
#include <cstring>
#include <utility>

namespace {
// For each ASCII character: 0 when it is written as it stands, else the letter of its short
// escape, or 'u' for a \u escape.
constexpr std::array<char, 128> AsciiEscapes = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[static_cast<std::size_t>(c)] = 'u';
    }
    // These come after the loop because they replace the 'u' it gave to the same control
    // characters.
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['\\'] = '\\';
    for (const char c : {'"', '<', '>', '&', '\'', '+', '`', '\x7F'}) {
        table[static_cast<std::size_t>(c)] = 'u';
    }
    return table;
}();

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr char16_t ReplacementCharacter = 0xFFFD;
// The longest text one UTF-16 unit can become: \uXXXX.
constexpr qsizetype MaxEscapedUnit = 6;

char* PutUnicodeEscape(char* out, char16_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    *out++ = HexDigits[(unit >> 12) & 0xF];
    *out++ = HexDigits[(unit >> 8) & 0xF];
    *out++ = HexDigits[(unit >> 4) & 0xF];
    *out++ = HexDigits[unit & 0xF];
    return out;
}
} // namespace

JsonWriter::JsonWriter(qsizetype reserve) {
    _out.resize(qMax<qsizetype>(reserve, 64));
}

// Growing may move the buffer, so the pointer holds only until the next Reserve or Put. Doubling
// keeps many small appends cheap: a full 64-byte buffer asked for one more byte becomes 128.
char* JsonWriter::Reserve(qsizetype count) {
    if (_size + count > _out.size()) {
        _out.resize(qMax(_out.size() * 2, _size + count));
    }
    return _out.data() + _size;
}

void JsonWriter::Put(QByteArrayView text) {
    std::memcpy(Reserve(text.size()), text.data(), std::size_t(text.size()));
    _size += text.size();
}

void JsonWriter::Put(char c) {
    *Reserve(1) = c;
    ++_size;
}

void JsonWriter::BeforeValue() {
    if (_needsComma) {
        Put(',');
    }
    _needsComma = true;
}

void JsonWriter::WriteBeginArray() {
    BeforeValue();
    Put('[');
    _needsComma = false;
}

// The closed array is itself a value of its parent, so whatever follows it there needs a comma.
void JsonWriter::WriteEndArray() {
    Put(']');
    _needsComma = true;
}

void JsonWriter::WriteBeginObject() {
    BeforeValue();
    Put('{');
    _needsComma = false;
}

void JsonWriter::WriteEndObject() {
    Put('}');
    _needsComma = true;
}

void JsonWriter::WriteName(QByteArrayView name) {
    // The four extra bytes are the comma, two quotes and the colon.
    char* out = Reserve(name.size() + 4);
    if (_needsComma) {
        *out++ = ',';
    }
    *out++ = '"';
    std::memcpy(out, name.data(), std::size_t(name.size()));
    out += name.size();
    *out++ = '"';
    *out++ = ':';
    _size = out - _out.data();
    // The value comes right after the colon, so BeforeValue must not put a comma there.
    _needsComma = false;
}

void JsonWriter::WriteString(const QString& value) {
    if (value.isNull()) {
        WriteNull();
        return;
    }
    BeforeValue();
    AppendEscaped(value);
}

void JsonWriter::AppendEscaped(QStringView text) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    // Room for the worst case is taken once, so the loop writes without checks: 10 units reserve
    // 62 bytes.
    char* out = Reserve(size * MaxEscapedUnit + 2);
    *out++ = '"';
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 128) {
            const char escape = AsciiEscapes[unit];
            if (escape == 0) {
                *out++ = static_cast<char>(unit);
            } else if (escape == 'u') {
                out = PutUnicodeEscape(out, unit);
            } else {
                *out++ = '\\';
                *out++ = escape;
            }
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size &&
                   QChar::isLowSurrogate(units[i + 1])) {
            out = PutUnicodeEscape(out, unit);
            out = PutUnicodeEscape(out, units[++i]);
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate is no character, and strict readers refuse it.
            out = PutUnicodeEscape(out, ReplacementCharacter);
        } else {
            out = PutUnicodeEscape(out, unit);
        }
    }
    *out++ = '"';
    _size = out - _out.data();
}

void JsonWriter::WriteInt32(qint32 value) {
    BeforeValue();
    Put(QByteArray::number(value));
}

void JsonWriter::WriteInt64(qint64 value) {
    BeforeValue();
    Put(QByteArray::number(value));
}

void JsonWriter::WriteBoolean(bool value) {
    BeforeValue();
    Put(value ? QByteArrayView("true") : QByteArrayView("false"));
}

void JsonWriter::WriteNull() {
    BeforeValue();
    Put("null");
}

void JsonWriter::WriteDateTime(const QDateTime& value) {
    BeforeValue();
    Put('"');
    // Reserved after the opening quote is put, since that Put could move the buffer.
    char* out = Reserve(JsonDateTime::MaxLength);
    _size += JsonDateTime::Write(out, value, _offsets);
    Put('"');
}

void JsonWriter::WriteNullableDateTime(const std::optional<QDateTime>& value) {
    if (!value) {
        WriteNull();
        return;
    }
    WriteDateTime(*value);
}

QByteArray JsonWriter::TakeBytes() {
    // The buffer is usually longer than its text, and the unused tail must not reach the caller.
    _out.truncate(_size);
    _size = 0;
    return std::exchange(_out, {});
}
