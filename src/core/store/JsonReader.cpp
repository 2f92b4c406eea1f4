#include "core/store/JsonReader.h"

#include "core/store/JsonDateTime.h"
#include "core/store/JsonReadError.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <limits>

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

void AppendUtf8(QByteArray& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.append(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.append(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.append(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

constexpr char32_t ReplacementCharacter = 0xFFFD;
bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
} // namespace

JsonReader::JsonReader(QByteArrayView utf8)
    : _begin(utf8.data())
    , _pos(utf8.data())
    , _end(utf8.data() + utf8.size()) {}

QByteArray JsonReader::TextFromFileBytes(const QByteArray& bytes) {
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes);
    if (!encoding || *encoding == QStringConverter::Utf8) {
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            return bytes.sliced(3);
        }
        return bytes;
    }
    // The decoder drops the byte-order mark and replaces malformed sequences.
    QStringDecoder decoder(*encoding);
    const QString text = decoder.decode(bytes);
    return text.toUtf8();
}

void JsonReader::Fail(const char* reason) const {
    throw JsonReadError(reason, _pos - _begin);
}

void JsonReader::SkipWhitespace() {
    while (_pos < _end && (*_pos == ' ' || *_pos == '\n' || *_pos == '\r' || *_pos == '\t')) {
        ++_pos;
    }
}

char JsonReader::Peek() {
    SkipWhitespace();
    if (_pos == _end) {
        Fail("unexpected end of text");
    }
    return *_pos;
}

void JsonReader::Expect(char c, const char* reason) {
    if (Peek() != c) {
        Fail(reason);
    }
    ++_pos;
}

void JsonReader::ExpectLiteral(QByteArrayView literal) {
    if (_end - _pos < literal.size() || QByteArrayView(_pos, literal.size()) != literal) {
        Fail("invalid literal");
    }
    _pos += literal.size();
}

bool JsonReader::TryReadNull() {
    if (Peek() != 'n') {
        return false;
    }
    ExpectLiteral("null");
    return true;
}

void JsonReader::Enter() {
    if (++_depth > MaxDepth) {
        Fail("nested too deeply");
    }
    _atFirstItem = true;
}

void JsonReader::ReadBeginArray() {
    Expect('[', "expected an array");
    Enter();
}

void JsonReader::ReadBeginObject() {
    Expect('{', "expected an object");
    Enter();
}

bool JsonReader::NextItem(char close) {
    const bool first = _atFirstItem;
    _atFirstItem = false;
    const char c = Peek();
    if (c == close) {
        ++_pos;
        --_depth;
        return false;
    }
    if (!first) {
        if (c != ',') {
            Fail("expected a comma");
        }
        // A trailing comma is refused by the value or name read next, which meets the bracket.
        ++_pos;
    }
    return true;
}

bool JsonReader::ReadNextElement() {
    return NextItem(']');
}

bool JsonReader::ReadNextMember(QByteArrayView& name) {
    if (!NextItem('}')) {
        return false;
    }
    name = ReadStringUtf8();
    Expect(':', "expected a colon");
    return true;
}

QByteArrayView JsonReader::ReadStringUtf8() {
    Expect('"', "expected a string");
    const char* start = _pos;
    while (_pos < _end) {
        const auto c = static_cast<unsigned char>(*_pos);
        if (c == '"') {
            const QByteArrayView text(start, _pos - start);
            ++_pos;
            return text;
        }
        if (c == '\\') {
            DecodeEscapedString(start);
            return _scratch;
        }
        if (c < 0x20) {
            Fail("control character in a string");
        }
        ++_pos;
    }
    Fail("unterminated string");
}

void JsonReader::ReadHex4(char32_t& unit) {
    if (_end - _pos < 4) {
        Fail("truncated escape");
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *_pos++;
        unit <<= 4;
        if (IsDigit(c)) {
            unit |= static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<char32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<char32_t>(c - 'A' + 10);
        } else {
            Fail("invalid escape");
        }
    }
}

void JsonReader::DecodeEscapedString(const char* start) {
    _scratch.clear();
    _scratch.append(start, _pos - start);
    while (_pos < _end) {
        const auto c = static_cast<unsigned char>(*_pos);
        if (c == '"') {
            ++_pos;
            return;
        }
        if (c < 0x20) {
            Fail("control character in a string");
        }
        if (c != '\\') {
            _scratch.append(static_cast<char>(c));
            ++_pos;
            continue;
        }
        if (++_pos == _end) {
            break;
        }
        const char kind = *_pos++;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            _scratch.append(kind);
            break;
        case 'b':
            _scratch.append('\b');
            break;
        case 'f':
            _scratch.append('\f');
            break;
        case 'n':
            _scratch.append('\n');
            break;
        case 'r':
            _scratch.append('\r');
            break;
        case 't':
            _scratch.append('\t');
            break;
        case 'u': {
            char32_t unit = 0;
            ReadHex4(unit);
            if (IsHighSurrogate(unit) && _end - _pos >= 6 && _pos[0] == '\\' && _pos[1] == 'u') {
                const char* afterHigh = _pos;
                _pos += 2;
                char32_t low = 0;
                ReadHex4(low);
                if (IsLowSurrogate(low)) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    // A lone high surrogate; the next escape is read on its own.
                    _pos = afterHigh;
                    unit = ReplacementCharacter;
                }
            } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
                unit = ReplacementCharacter;
            }
            AppendUtf8(_scratch, unit);
            break;
        }
        default:
            --_pos;
            Fail("invalid escape");
        }
    }
    Fail("unterminated string");
}

QString JsonReader::ReadString() {
    if (Peek() != '"') {
        Fail("expected a string");
    }
    return QString::fromUtf8(ReadStringUtf8());
}

QString JsonReader::ReadNullableString() {
    if (TryReadNull()) {
        return {};
    }
    return ReadString();
}

QByteArrayView JsonReader::ReadNumberToken() {
    SkipWhitespace();
    const char* start = _pos;
    if (_pos < _end && *_pos == '-') {
        ++_pos;
    }
    if (_pos == _end || !IsDigit(*_pos)) {
        Fail("expected a number");
    }
    if (*_pos == '0') {
        ++_pos;
    } else {
        while (_pos < _end && IsDigit(*_pos)) {
            ++_pos;
        }
    }
    if (_pos < _end && *_pos == '.') {
        ++_pos;
        if (_pos == _end || !IsDigit(*_pos)) {
            Fail("invalid number");
        }
        while (_pos < _end && IsDigit(*_pos)) {
            ++_pos;
        }
    }
    if (_pos < _end && (*_pos == 'e' || *_pos == 'E')) {
        ++_pos;
        if (_pos < _end && (*_pos == '+' || *_pos == '-')) {
            ++_pos;
        }
        if (_pos == _end || !IsDigit(*_pos)) {
            Fail("invalid number");
        }
        while (_pos < _end && IsDigit(*_pos)) {
            ++_pos;
        }
    }
    return QByteArrayView(start, _pos - start);
}

qint32 JsonReader::ReadInt32() {
    const char c = Peek();
    if (c != '-' && !IsDigit(c)) {
        Fail("expected a number");
    }
    const char* start = _pos;
    const QByteArrayView token = ReadNumberToken();
    const bool negative = token.front() == '-';
    qint64 value = 0;
    for (qsizetype i = negative ? 1 : 0; i < token.size(); ++i) {
        if (!IsDigit(token[i])) {
            _pos = start;
            Fail("expected a whole number");
        }
        value = value * 10 + (token[i] - '0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1) {
            _pos = start;
            Fail("number out of range");
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max()) {
        _pos = start;
        Fail("number out of range");
    }
    return static_cast<qint32>(value);
}

bool JsonReader::ReadBoolean() {
    const char c = Peek();
    if (c == 't') {
        ExpectLiteral("true");
        return true;
    }
    if (c == 'f') {
        ExpectLiteral("false");
        return false;
    }
    Fail("expected true or false");
}

QDateTime JsonReader::ReadDateTime() {
    if (Peek() != '"') {
        Fail("expected a date-time string");
    }
    const char* start = _pos;
    const std::optional<QDateTime> value = JsonDateTime::Parse(ReadStringUtf8());
    if (!value) {
        _pos = start;
        Fail("invalid date-time");
    }
    return *value;
}

std::optional<QDateTime> JsonReader::ReadNullableDateTime() {
    if (TryReadNull()) {
        return std::nullopt;
    }
    return ReadDateTime();
}

void JsonReader::SkipValue() {
    const char c = Peek();
    switch (c) {
    case '{': {
        ReadBeginObject();
        QByteArrayView name;
        while (ReadNextMember(name)) {
            SkipValue();
        }
        return;
    }
    case '[':
        ReadBeginArray();
        while (ReadNextElement()) {
            SkipValue();
        }
        return;
    case '"':
        ReadStringUtf8();
        return;
    case 't':
        ExpectLiteral("true");
        return;
    case 'f':
        ExpectLiteral("false");
        return;
    case 'n':
        ExpectLiteral("null");
        return;
    default:
        if (c == '-' || IsDigit(c)) {
            ReadNumberToken();
            return;
        }
        Fail("expected a value");
    }
}

void JsonReader::ReadEnd() {
    SkipWhitespace();
    if (_pos != _end) {
        Fail("text after the end of the document");
    }
}
