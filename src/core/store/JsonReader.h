#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <string>

// A strict, single-pass pull reader over UTF-8 JSON text that keeps the document order of
// members. It accepts exactly RFC 8259 JSON (no comments, trailing commas, NaN, single quotes or
// unquoted names) and throws JsonReadError at the first fault, so one bad value makes the whole
// file unreadable. Typed reads enforce the stored types: no null, string or fraction where a
// number or boolean is expected.
//
//     reader.ReadBeginArray();
//     while (reader.ReadNextElement()) { ... read one value ... }
//     reader.ReadEnd();
class JsonReader {
public:
    // Objects and arrays may nest this deep; deeper input is refused instead of recursing on.
    static constexpr int MaxDepth = 64;

    // `utf8` must outlive the reader.
    explicit JsonReader(QByteArrayView utf8);

    // The UTF-8 text of a stored file: a UTF-8 byte-order mark is dropped, UTF-16 and UTF-32
    // text announced by its byte-order mark is converted, anything else is taken as UTF-8.
    static QByteArray TextFromFileBytes(const QByteArray& bytes);

    // Consumes a JSON null and returns true, or consumes nothing and returns false.
    bool TryReadNull();

    void ReadBeginArray();
    // Steps to the next element; false (after consuming the closing bracket) when none is left.
    bool ReadNextElement();
    void ReadBeginObject();
    // Steps to the next member and reads its name (UTF-8, valid until the next read); false
    // (after consuming the closing brace) when none is left.
    bool ReadNextMember(QByteArrayView& name);

    static constexpr int SharedTextSlots = 8;

    QString ReadString();
    // A JSON null gives a null QString.
    QString ReadNullableString();
    // The same, but a text equal to one of the texts read lately with the same slot (0 to
    // SharedTextSlots - 1) shares its string: texts that recur, such as a log's job names,
    // messages and types, then cost no allocation and no memory each.
    QString ReadNullableSharedString(int slot);
    // A whole number in the 32-bit range, written without fraction or exponent.
    qint32 ReadInt32();
    // The same in the 64-bit range.
    qint64 ReadInt64();
    bool ReadBoolean();
    // An ISO 8601 date or date-time string in local time; a value with an offset (or "Z") is
    // converted to local time. Fractions beyond milliseconds are dropped.
    QDateTime ReadDateTime();
    // The same moment, but a value with an offset comes as a UTC date-time, which takes no
    // time-zone lookup to make; for long files.
    QDateTime ReadMoment();
    std::optional<QDateTime> ReadNullableDateTime();

    // Skips one complete value of any kind, checking it as strictly as the typed reads.
    void SkipValue();
    // Only white space may follow the value just read.
    void ReadEnd();

    // A place to read on from, for text that arrives in pieces: a read that fails because its
    // piece ends too early is read again from its mark over a longer piece.
    struct Mark {
        // From the start of the whole text.
        qsizetype offset = 0;
        int depth = 0;
        bool atFirstItem = false;
    };
    Mark Position() const;
    // Reads on over `utf8`, the text from the mark's place onwards, as from the mark. `utf8` must
    // outlive the reader.
    void Resume(QByteArrayView utf8, const Mark& mark);

private:
    [[noreturn]] void Fail(const char* reason) const;
    void SkipWhitespace();
    char Peek();
    void Expect(char c, const char* reason);
    void ExpectLiteral(QByteArrayView literal);
    void Enter();
    bool NextItem(char close);
    // After the opening quote: true with the raw bytes of a string without escapes, false when
    // the string was decoded into _decoded.
    bool ScanString(QByteArrayView& raw);
    QByteArrayView ReadStringUtf8();
    void DecodeEscapedString(const char* start);
    static char16_t* PutRaw(char16_t* out, const char* from, const char* to);
    QStringView Decoded() const;
    void ReadHex4(char32_t& unit);
    QByteArrayView ReadNumberToken();
    qint64 ReadWholeNumber(qint64 min, qint64 max);
    QDateTime ReadDateTimeWith(std::optional<QDateTime> (*parse)(QByteArrayView));

    const char* _begin;
    const char* _pos;
    const char* _end;
    // The offset of _begin in the whole text.
    qsizetype _base = 0;
    int _depth = 0;
    bool _atFirstItem = false;
    QByteArray _scratch;
    // The last string with escapes, decoded: its first _decodedSize units.
    std::u16string _decoded;
    qsizetype _decodedSize = 0;
    // The texts of one slot, replaced in "clock" order: a text that was shared since the hand
    // last passed it stays for another round, so that a text recurring among unique ones (the
    // "-" among a log's file paths) keeps its place.
    struct SharedTexts {
        static constexpr std::size_t Size = 16;
        std::array<QString, Size> texts;
        std::array<bool, Size> isShared{};
        std::size_t hand = 0;
    };
    static QString Share(SharedTexts& shared, QString text);
    std::array<SharedTexts, SharedTextSlots> _sharedTexts;
};
