/*
 * Reads JSON by pulling: the caller asks for the value it expects next, and a mismatch throws
 * JsonReadError with the byte offset. A container is read by its begin call, then by asking for
 * the next item until the answer is false, with one value read after each true. Strings without
 * escapes are taken straight from the input; those with escapes are decoded into one buffer that
 * the next such string overwrites. The read position, the nesting depth and a first-item flag are
 * the state that a Mark carries from one buffer to the next.
 */
#include "core/store/JsonReader.h"

#include "core/store/JsonDateTime.h"
#include "core/store/JsonReadError.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr char32_t ReplacementCharacter = 0xFFFD;

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<signed char, 256> HexValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = 0; c < 10; ++c) {
        values[std::size_t('0' + c)] = static_cast<signed char>(c);
    }
    for (int c = 0; c < 6; ++c) {
        values[std::size_t('a' + c)] = static_cast<signed char>(10 + c);
        values[std::size_t('A' + c)] = static_cast<signed char>(10 + c);
    }
    return values;
}();
bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
} // namespace

// The bytes are not copied: they must outlive the reader's use of them and the views it hands out.
JsonReader::JsonReader(QByteArrayView utf8)
    : _begin(utf8.data())
    , _pos(utf8.data())
    , _end(utf8.data() + utf8.size()) {}

QByteArray JsonReader::TextFromFileBytes(const QByteArray& bytes) {
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes);
    // Without a byte-order mark no encoding is detected, and the bytes are taken as UTF-8. The
    // mark must go, because the parser does not count it as whitespace.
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

// The offset counts from the start of the whole text, across resumed buffers: with _base 4096, a
// failure at byte 10 of the current buffer reports 4106. Callers that want the start of a value
// reported move _pos back first.
void JsonReader::Fail(const char* reason) const {
    throw JsonReadError(reason, _base + (_pos - _begin));
}

JsonReader::Mark JsonReader::Position() const {
    return {_base + (_pos - _begin), _depth, _atFirstItem};
}

// The new buffer must begin with the byte at mark.offset, since reading goes on at its first byte.
// Shared texts are kept, so repeated values are still found across buffers.
void JsonReader::Resume(QByteArrayView utf8, const Mark& mark) {
    _begin = utf8.data();
    _pos = _begin;
    _end = _begin + utf8.size();
    _base = mark.offset;
    _depth = mark.depth;
    _atFirstItem = mark.atFirstItem;
}

void JsonReader::SkipWhitespace() {
    while (_pos < _end && (*_pos == ' ' || *_pos == '\n' || *_pos == '\r' || *_pos == '\t')) {
        ++_pos;
    }
}

// Leaves _pos on the character it returns. The end of the text throws, so callers may read *_pos
// afterwards without a check.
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

// What follows the literal is not looked at: in "nullx" the x is left for the next read to refuse.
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
    // The limit also bounds the recursion of SkipValue, which goes one call deeper for each
    // container.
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

// One flag serves all depths, because it is cleared before the closing bracket is looked for. In
// [[],1] the inner array sets it again and clears it on its own bracket, so the outer array then
// rightly demands a comma. In [,1] the first comma is not consumed, and the value read next
// refuses it.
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

// The name may lie in _scratch, so it must be used before another string is read.
bool JsonReader::ReadNextMember(QByteArrayView& name) {
    if (!NextItem('}')) {
        return false;
    }
    name = ReadStringUtf8();
    Expect(':', "expected a colon");
    return true;
}

// Expects _pos just after the opening quote. True means there was no escape and raw views the
// input; false means raw is untouched and the text is in the decode buffer. Either way _pos ends
// after the closing quote.
bool JsonReader::ScanString(QByteArrayView& raw) {
    const char* start = _pos;
    while (_pos < _end) {
        // Unsigned, so that bytes of multi-byte characters, from 0x80 up, are not taken for
        // control characters.
        const auto c = static_cast<unsigned char>(*_pos);
        if (c == '"') {
            raw = QByteArrayView(start, _pos - start);
            ++_pos;
            return true;
        }
        if (c == '\\') {
            DecodeEscapedString(start);
            return false;
        }
        if (c < 0x20) {
            Fail("control character in a string");
        }
        ++_pos;
    }
    Fail("unterminated string");
}

QByteArrayView JsonReader::ReadStringUtf8() {
    Expect('"', "expected a string");
    QByteArrayView raw;
    if (ScanString(raw)) {
        return raw;
    }
    // _scratch owns the bytes behind the returned view, which holds only until the next string
    // with an escape is read this way.
    _scratch = Decoded().toUtf8();
    return _scratch;
}

void JsonReader::ReadHex4(char32_t& unit) {
    if (_end - _pos < 4) {
        Fail("truncated escape");
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexValues[static_cast<unsigned char>(*_pos++)];
        if (digit < 0) {
            Fail("invalid escape");
        }
        unit = (unit << 4) | char32_t(digit);
    }
}

// Widens leading ASCII directly and leaves the rest to QString. The range never splits a
// character: callers cut it at backslashes or quotes, which do not occur inside a multi-byte
// sequence.
char16_t* JsonReader::PutRaw(char16_t* out, const char* from, const char* to) {
    const char* p = from;
    while (p < to && static_cast<unsigned char>(*p) < 0x80) {
        *out++ = char16_t(*p++);
    }
    if (p < to) {
        // UTF-8 never takes fewer bytes than UTF-16 units, so the text fits.
        const QString text = QString::fromUtf8(p, to - p);
        out = std::copy(text.utf16(), text.utf16() + text.size(), out);
    }
    return out;
}

void JsonReader::DecodeEscapedString(const char* start) {
    // Find the closing quote first (the first quote not escaped by an odd run of backslashes):
    // the text decodes to at most as many UTF-16 units as it has bytes, so the buffer is sized
    // once.
    const char* close = _pos;
    for (;;) {
        close = static_cast<const char*>(std::memchr(close, '"', std::size_t(_end - close)));
        if (!close) {
            _pos = _end;
            Fail("unterminated string");
        }
        // Counting stops at _pos, the first backslash of the string. One backslash before the
        // quote escapes it; two are an escaped backslash, so the quote closes the string.
        qsizetype backslashes = 0;
        while (close - backslashes > _pos && close[-backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            break;
        }
        ++close;
    }
    // The buffer only grows, so units of an earlier, longer string can remain behind the new text;
    // _decodedSize marks where the valid part ends.
    if (qsizetype(_decoded.size()) < close - start) {
        _decoded.resize(std::size_t(close - start));
    }
    char16_t* out = PutRaw(_decoded.data(), start, _pos);
    while (_pos < close) {
        if (*_pos != '\\') {
            const char* run = _pos;
            while (_pos < close && *_pos != '\\') {
                if (static_cast<unsigned char>(*_pos) < 0x20) {
                    Fail("control character in a string");
                }
                ++_pos;
            }
            out = PutRaw(out, run, _pos);
            continue;
        }
        ++_pos;
        // There is a byte to read here: an even run of backslashes precedes the closing quote, so
        // none is left unpaired in front of it.
        const char kind = *_pos++;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            *out++ = char16_t(kind);
            break;
        case 'b':
            *out++ = u'\b';
            break;
        case 'f':
            *out++ = u'\f';
            break;
        case 'n':
            *out++ = u'\n';
            break;
        case 'r':
            *out++ = u'\r';
            break;
        case 't':
            *out++ = u'\t';
            break;
        case 'u': {
            // ReadHex4 checks only against the end of the buffer; this check keeps it from running
            // over the closing quote.
            if (close - _pos < 4) {
                Fail("truncated escape");
            }
            char32_t unit = 0;
            ReadHex4(unit);
            if (IsHighSurrogate(unit) && close - _pos >= 6 && _pos[0] == '\\' && _pos[1] == 'u') {
                const char* afterHigh = _pos;
                _pos += 2;
                char32_t low = 0;
                ReadHex4(low);
                if (IsLowSurrogate(low)) {
                    *out++ = char16_t(unit);
                    *out++ = char16_t(low);
                    break;
                }
                // A lone high surrogate; the next escape is read on its own.
                _pos = afterHigh;
                unit = ReplacementCharacter;
            } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
                unit = ReplacementCharacter;
            }
            *out++ = char16_t(unit);
            break;
        }
        default:
            // Puts the reported offset on the character after the backslash.
            _pos -= 1;
            Fail("invalid escape");
        }
    }
    _decodedSize = out - _decoded.data();
    _pos = close + 1;
}

QStringView JsonReader::Decoded() const {
    return QStringView(_decoded.data(), _decodedSize);
}

QString JsonReader::ReadString() {
    Expect('"', "expected a string");
    QByteArrayView raw;
    if (ScanString(raw)) {
        return QString::fromUtf8(raw);
    }
    return Decoded().toString();
}

QString JsonReader::ReadNullableString() {
    if (TryReadNull()) {
        return {};
    }
    return ReadString();
}

// Looks the text up among those last kept for this slot and returns the kept QString, so equal
// values share one allocation. Plain ASCII is compared as bytes, and no QString is built for it
// unless the lookup misses.
QString JsonReader::ReadNullableSharedString(int slot) {
    if (TryReadNull()) {
        return {};
    }
    Expect('"', "expected a string");
    SharedTexts& shared = _sharedTexts[std::size_t(slot)];
    QByteArrayView raw;
    const bool isRaw = ScanString(raw);
    const bool ascii = isRaw && std::all_of(raw.begin(), raw.end(), [](char c) {
                           return static_cast<unsigned char>(c) < 0x80;
                       });
    QString text;
    if (isRaw && !ascii) {
        text = QString::fromUtf8(raw);
    }
    const QStringView decoded = isRaw ? QStringView(text) : Decoded();
    for (std::size_t i = 0; i < SharedTexts::Size; ++i) {
        const QString& candidate = shared.texts[i];
        // A null text is an unused place; it must not stand for an empty one.
        if (!candidate.isNull() &&
            (ascii ? candidate == QLatin1StringView(raw) : candidate == decoded)) {
            shared.isShared[i] = true;
            return candidate;
        }
    }
    if (ascii) {
        text = QString::fromLatin1(raw);
    } else if (!isRaw) {
        text = decoded.toString();
    }
    return Share(shared, std::move(text));
}

// Replaces a kept text by the clock method: a text found again since the hand last passed is
// spared once and loses its flag. With flags 1, 1, 0 and the hand at 0, places 0 and 1 are cleared
// and place 2 is replaced. The loop ends because each step clears a flag. A new text enters
// unflagged, so one that never repeats goes first.
QString JsonReader::Share(SharedTexts& shared, QString text) {
    while (shared.isShared[shared.hand]) {
        shared.isShared[shared.hand] = false;
        shared.hand = (shared.hand + 1) % SharedTexts::Size;
    }
    shared.texts[shared.hand] = text;
    shared.hand = (shared.hand + 1) % SharedTexts::Size;
    return text;
}

// Checks the form only and computes no value. After a leading zero no further digit is taken, so
// 012 yields 0 and the rest is refused by the next read.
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
    return static_cast<qint32>(
        ReadWholeNumber(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint64 JsonReader::ReadInt64() {
    return ReadWholeNumber(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

qint64 JsonReader::ReadWholeNumber(qint64 min, qint64 max) {
    const char c = Peek();
    if (c != '-' && !IsDigit(c)) {
        Fail("expected a number");
    }
    const char* start = _pos;
    const QByteArrayView token = ReadNumberToken();
    const bool negative = token.front() == '-';
    // The magnitude in unsigned arithmetic, where the lowest value's fits too.
    const quint64 limit = negative ? quint64(0) - static_cast<quint64>(min) : quint64(max);
    quint64 magnitude = 0;
    for (qsizetype i = negative ? 1 : 0; i < token.size(); ++i) {
        // A fraction or exponent is refused even when the value is whole, such as 1.0 or 1e3. The
        // position goes back so that the error names the start of the number.
        if (!IsDigit(token[i])) {
            _pos = start;
            Fail("expected a whole number");
        }
        const auto digit = static_cast<quint64>(token[i] - '0');
        // Tests before multiplying, so magnitude cannot wrap. With limit 2147483647 and magnitude
        // 214748364, a digit 7 gives a bound of 214748364 and passes; a digit 8 gives 214748363
        // and fails.
        if (magnitude > (limit - digit) / 10) {
            _pos = start;
            Fail("number out of range");
        }
        magnitude = magnitude * 10 + digit;
    }
    // Negated while unsigned, since the magnitude of the lowest value does not fit the signed
    // type.
    return negative ? static_cast<qint64>(quint64(0) - magnitude) : static_cast<qint64>(magnitude);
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
    return ReadDateTimeWith(&JsonDateTime::Parse);
}

QDateTime JsonReader::ReadMoment() {
    return ReadDateTimeWith(&JsonDateTime::ParseMoment);
}

// The view from ReadStringUtf8 goes straight to the parser, before another read can overwrite it.
// An invalid date-time is reported at its opening quote.
QDateTime JsonReader::ReadDateTimeWith(std::optional<QDateTime> (*parse)(QByteArrayView)) {
    if (Peek() != '"') {
        Fail("expected a date-time string");
    }
    const char* start = _pos;
    const std::optional<QDateTime> value = parse(ReadStringUtf8());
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

// Skipped values are still parsed in full, so malformed JSON inside an unknown member fails the
// read too.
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
