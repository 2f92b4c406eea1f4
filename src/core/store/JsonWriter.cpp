#include "core/store/JsonWriter.h"

#include "core/store/JsonDateTime.h"

#include <array>
#include <utility>

namespace {
// For each ASCII character: 0 when it is written as it stands, else the letter of its short
// escape, or 'u' for a \u escape.
constexpr std::array<char, 128> AsciiEscapes = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[static_cast<std::size_t>(c)] = 'u';
    }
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

void AppendUnicodeEscape(QByteArray& out, char16_t unit) {
    const char escape[6] = {'\\',
                            'u',
                            HexDigits[(unit >> 12) & 0xF],
                            HexDigits[(unit >> 8) & 0xF],
                            HexDigits[(unit >> 4) & 0xF],
                            HexDigits[unit & 0xF]};
    out.append(escape, 6);
}
} // namespace

JsonWriter::JsonWriter(qsizetype reserve) {
    _out.reserve(reserve);
}

void JsonWriter::BeforeValue() {
    if (_needsComma) {
        _out.append(',');
    }
    _needsComma = true;
}

void JsonWriter::WriteBeginArray() {
    BeforeValue();
    _out.append('[');
    _needsComma = false;
}

void JsonWriter::WriteEndArray() {
    _out.append(']');
    _needsComma = true;
}

void JsonWriter::WriteBeginObject() {
    BeforeValue();
    _out.append('{');
    _needsComma = false;
}

void JsonWriter::WriteEndObject() {
    _out.append('}');
    _needsComma = true;
}

void JsonWriter::WriteName(QByteArrayView name) {
    if (_needsComma) {
        _out.append(',');
    }
    _out.append('"');
    _out.append(name);
    _out.append("\":", 2);
    _needsComma = false;
}

void JsonWriter::WriteString(const QString& value) {
    if (value.isNull()) {
        WriteNull();
        return;
    }
    BeforeValue();
    _out.append('"');
    AppendEscaped(value);
    _out.append('"');
}

void JsonWriter::AppendEscaped(QStringView text) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // Copy the longest run of characters that need no escaping in one go.
        qsizetype run = i;
        while (run < size && units[run] < 128 && AsciiEscapes[units[run]] == 0) {
            ++run;
        }
        if (run > i) {
            const qsizetype start = _out.size();
            _out.resize(start + (run - i));
            char* dest = _out.data() + start;
            for (qsizetype k = i; k < run; ++k) {
                *dest++ = static_cast<char>(units[k]);
            }
            i = run;
            if (i == size) {
                break;
            }
        }
        const char16_t unit = units[i];
        if (unit < 128) {
            const char escape = AsciiEscapes[unit];
            if (escape == 'u') {
                AppendUnicodeEscape(_out, unit);
            } else {
                const char shortEscape[2] = {'\\', escape};
                _out.append(shortEscape, 2);
            }
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size &&
                   QChar::isLowSurrogate(units[i + 1])) {
            AppendUnicodeEscape(_out, unit);
            AppendUnicodeEscape(_out, units[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate is no character, and strict readers refuse it.
            AppendUnicodeEscape(_out, ReplacementCharacter);
        } else {
            AppendUnicodeEscape(_out, unit);
        }
        ++i;
    }
}

void JsonWriter::WriteInt32(qint32 value) {
    BeforeValue();
    _out.append(QByteArray::number(value));
}

void JsonWriter::WriteBoolean(bool value) {
    BeforeValue();
    if (value) {
        _out.append("true", 4);
    } else {
        _out.append("false", 5);
    }
}

void JsonWriter::WriteNull() {
    BeforeValue();
    _out.append("null", 4);
}

void JsonWriter::WriteDateTime(const QDateTime& value) {
    BeforeValue();
    _out.append('"');
    JsonDateTime::Append(_out, value);
    _out.append('"');
}

void JsonWriter::WriteNullableDateTime(const std::optional<QDateTime>& value) {
    if (!value) {
        WriteNull();
        return;
    }
    WriteDateTime(*value);
}

QByteArray JsonWriter::TakeBytes() {
    return std::exchange(_out, {});
}
