/*
 * Feeds short JSON texts to JsonReader and values to JsonWriter, and checks what comes out or that
 * JsonReadError is thrown. The reader is a forward cursor: the caller asks for the next element or
 * member, reads or skips its value, and closes the document with ReadEnd, while the writer
 * collects output until TakeBytes hands it over. Most tests run over rows from a function of the
 * same name ending in _data. Expected times are built by Local, so they hold only in the zone that
 * initTestCase sets up before the other tests. ReadAlike uses Qt's own parser as the reference for
 * accepted text, and several tests send the writer's output back through the reader.
 */
#include "core/store/JsonReadError.h"
#include "core/store/JsonReader.h"
#include "core/store/JsonWriter.h"
#include "support/TestTimeZone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QSysInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Reads one complete document of any shape, as a loader would.
void ReadDocument(const QByteArray& text) {
    // Both calls are needed. SkipValue deals with one value, so without ReadEnd a text such as "[]
    // []" would pass on the strength of its first array.
    JsonReader reader(text);
    reader.SkipValue();
    reader.ReadEnd();
}

// Reads one value of any shape, checking it against what Qt's parser made of the same text.
// Numbers are only skipped: the typed reads take whole numbers only.
void ReadAlike(JsonReader& reader, const QJsonValue& expected) {
    // A failed QVERIFY or QCOMPARE returns from this function only, not from the test. Callers
    // therefore have to look at QTest::currentTestFailed() after each call before they use the
    // reader again.
    switch (expected.type()) {
    case QJsonValue::Null:
        QVERIFY(reader.TryReadNull());
        return;
    case QJsonValue::Bool:
        QCOMPARE(reader.ReadBoolean(), expected.toBool());
        return;
    case QJsonValue::Double:
        reader.SkipValue();
        return;
    case QJsonValue::String:
        QCOMPARE(reader.ReadString(), expected.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray elements = expected.toArray();
        reader.ReadBeginArray();
        for (const QJsonValue& element : elements) {
            QVERIFY(reader.ReadNextElement());
            ReadAlike(reader, element);
            // After a mismatch deeper down, the reader stands at an unknown place. Going on would
            // add misleading failures or an exception on top of the real one.
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // The call that returns false also finishes the array: there is no separate call for the
        // closing bracket, and the enclosing level continues from here.
        QVERIFY(!reader.ReadNextElement());
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject members = expected.toObject();
        reader.ReadBeginObject();
        QByteArrayView name;
        // QJsonObject sorts its members by key, so the loop uses it for the count and looks values
        // up by name instead of comparing positions. It also keeps one member per name:
        // {"a":1,"a":2} has size 1 here, and the check after the loop would fail. Texts with
        // repeated names therefore don't belong in the rows that use this function.
        for (qsizetype count = 0; count < members.size(); ++count) {
            QVERIFY(reader.ReadNextMember(name));
            // The name arrives as a view, so it is turned into a string of its own before the
            // value is read and the reader moves on.
            const QString key = QString::fromUtf8(name);
            QVERIFY2(members.contains(key), qPrintable(key));
            ReadAlike(reader, members.value(key));
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QVERIFY(!reader.ReadNextMember(name));
        return;
    }
    // QJsonArray::at gives Undefined for an index out of range, so this case is reached when the
    // reference array turns out to be empty.
    case QJsonValue::Undefined:
        QFAIL("no such value");
    }
}

QDateTime Local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    // Without a time zone argument, QDateTime takes the date and time as local, so the moment
    // depends on the zone of the process.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
} // namespace

// Qt Test finds the private slots by itself. It runs initTestCase first, and calls a test once for
// each row its _data function adds, so every row starts with fresh readers and writers.
class JsonReaderWriterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A skip or a failure here keeps the whole class from running, which is wanted: in another
    // zone the expected times below would be wrong.
    void initTestCase() {
        // A zone with daylight saving time, so offsets other than the local one and both local
        // offsets of the year can be checked.
        if (!TestTimeZone::Use("Europe/Berlin")) {
            QSKIP(
                "the local zone must be Europe/Berlin, and on Windows only the machine's zone is");
        }
        // Shows that the zone is really in effect: Berlin is one hour (3600 s) ahead of UTC in
        // January and two hours (7200 s) in July.
        QCOMPARE(Local(2025, 1, 15, 12, 0).offsetFromUtc(), 3600);
        QCOMPARE(Local(2025, 7, 15, 12, 0).offsetFromUtc(), 7200);
    }

    void refusesMalformedText_data() {
        // Each row breaks one rule of JSON, so that a failing row names the rule that is no longer
        // enforced.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << ""_ba;
        QTest::newRow("white space only") << " \r\n\t"_ba;
        QTest::newRow("truncated object") << R"({"a":1)"_ba;
        QTest::newRow("truncated array") << "[1,2"_ba;
        QTest::newRow("truncated string") << "[\"abc"_ba;
        QTest::newRow("truncated literal") << "[tru"_ba;
        // The closing quote stands where the third hex digit should be, so the reader must not
        // take four characters without looking at them.
        QTest::newRow("truncated escape") << R"(["\u12"])"_ba;
        QTest::newRow("trailing comma in array") << "[1,]"_ba;
        QTest::newRow("trailing comma in object") << R"({"a":1,})"_ba;
        QTest::newRow("trailing comma before space") << R"({"a":1, })"_ba;
        QTest::newRow("leading comma") << "[,1]"_ba;
        QTest::newRow("double comma") << "[1,,2]"_ba;
        QTest::newRow("missing comma") << "[1 2]"_ba;
        QTest::newRow("missing colon") << R"({"a" 1})"_ba;
        QTest::newRow("missing value") << R"({"a":})"_ba;
        QTest::newRow("line comment") << "// jobs\n[]"_ba;
        QTest::newRow("block comment") << "[/* none */]"_ba;
        QTest::newRow("NaN") << "[NaN]"_ba;
        // The minus sign alone could start a number, so the refusal has to come from what follows
        // it.
        QTest::newRow("Infinity") << "[-Infinity]"_ba;
        QTest::newRow("single quotes") << "['a']"_ba;
        QTest::newRow("unquoted name") << "{a:1}"_ba;
        QTest::newRow("number name") << "{1:1}"_ba;
        QTest::newRow("leading zero") << "[01]"_ba;
        QTest::newRow("plus sign") << "[+1]"_ba;
        QTest::newRow("bare fraction point") << "[1.]"_ba;
        QTest::newRow("no integer part") << "[.5]"_ba;
        QTest::newRow("empty exponent") << "[1e]"_ba;
        QTest::newRow("hexadecimal") << "[0x10]"_ba;
        QTest::newRow("capitalised literal") << "[True]"_ba;
        // This is not a raw literal, so the text holds a real tab byte. In the next row, which is
        // raw, the JSON text holds a backslash followed by x41.
        QTest::newRow("raw control character in string") << "[\"a\tb\"]"_ba;
        QTest::newRow("unknown escape") << R"(["\x41"])"_ba;
        QTest::newRow("two documents") << "[] []"_ba;
        QTest::newRow("text after document") << "[]x"_ba;
        QTest::newRow("closing bracket only") << "]"_ba;
        QTest::newRow("mismatched brackets") << "[}"_ba;
        // The brackets match, so the depth is the sole reason to refuse this text. One level less
        // is accepted, as the "deepest allowed nesting" row checks.
        QTest::newRow("nested too deeply") << QByteArray(JsonReader::MaxDepth + 1, '[') +
                                                  QByteArray(JsonReader::MaxDepth + 1, ']');
        // The reader takes the mark for stray text. Removing it is the task of TextFromFileBytes,
        // which has to run before a reader is made from file bytes.
        QTest::newRow("byte-order mark left in text") << "\xEF\xBB\xBF[]"_ba;
    }

    void refusesMalformedText() {
        QFETCH(QByteArray, text);
        // The exception type counts as well: another type fails the row just as no exception does.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, ReadDocument(text));
    }

    void acceptsWellFormedText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty containers") << R"({"a":[],"b":{}})"_ba;
        QTest::newRow("every kind of white space") << " \t\r\n[ 1 , {\"a\" : null } ]\n"_ba;
        QTest::newRow("numbers") << "[0,-0,12,-3.25,1e5,1E+5,2.5e-3]"_ba;
        QTest::newRow("literals") << "[true,false,null]"_ba;
        QTest::newRow("escapes") << "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDCBE\"]"_ba;
        QTest::newRow("deepest allowed nesting")
            << QByteArray(JsonReader::MaxDepth, '[') + QByteArray(JsonReader::MaxDepth, ']');
        QTest::newRow("scalar document") << R"("text")"_ba;
    }

    // Read as Qt's own parser reads it: the same structure, member names, texts and literals.
    void acceptsWellFormedText() {
        QFETCH(QByteArray, text);
        QJsonParseError error{};
        // The added brackets let a bare scalar such as "text" through a parser that may want an
        // array or object at the top; at(0) then takes the value out again. They also add a level,
        // so Qt's nesting limit has to allow MaxDepth + 1 levels.
        const QJsonDocument peer = QJsonDocument::fromJson("[" + text + "]", &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        JsonReader reader(text);
        ReadAlike(reader, peer.array().at(0));
        // ReadEnd could throw if ReadAlike gave up halfway, which would hide the mismatch already
        // reported.
        if (QTest::currentTestFailed()) {
            return;
        }
        reader.ReadEnd();
    }

    void readsStrings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << R"("New Backup")"_ba << u"New Backup"_s;
        QTest::newRow("empty") << R"("")"_ba << u""_s;
        QTest::newRow("short escapes")
            << "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\""_ba << u"a\"b\\c/d\b\f\n\r\t"_s;
        QTest::newRow("escaped Japanese")
            << R"("\u30D0\u30C3\u30AF\u30A2\u30C3\u30D7")"_ba << u"バックアップ"_s;
        QTest::newRow("lower-case hex") << R"("\u00e9")"_ba << u"é"_s;
        QTest::newRow("raw UTF-8") << "\"日本語\""_ba << u"日本語"_s;
        QTest::newRow("surrogate pair") << R"("\uD83D\uDCBE")"_ba << u"\U0001F4BE"_s;
        QTest::newRow("lone high surrogate") << R"("a\uD83Db")"_ba << u"a\uFFFDb"_s;
        QTest::newRow("high surrogate before another escape")
            << R"("\uD83D\u0041")"_ba << u"\uFFFDA"_s;
        QTest::newRow("lone low surrogate") << R"("\uDCBE")"_ba << u"\uFFFD"_s;
        // A byte that cannot occur in UTF-8 is replaced by U+FFFD, and the text is not refused for
        // it.
        QTest::newRow("invalid UTF-8 byte") << "\"a\xFFz\""_ba << u"a\uFFFDz"_s;
        // The _s literal knows its length, so the expected string has three characters and does
        // not end at the NUL.
        QTest::newRow("escaped NUL") << R"("a\u0000b")"_ba << QString(u"a\0b"_s);
    }

    void readsStrings() {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        JsonReader reader(text);
        const QString value = reader.ReadString();
        reader.ReadEnd();
        QCOMPARE(value, expected);
        // QCOMPARE treats a null and an empty QString as equal, so the "empty" row needs this
        // check to show that "" is read as empty and not as null.
        QVERIFY(!value.isNull());
    }

    void nullTextIsAbsent() {
        JsonReader reader("[null,\"\"]");
        reader.ReadBeginArray();
        QVERIFY(reader.ReadNextElement());
        // JSON null gives a null QString, while "" below gives one that is empty but not null, so
        // callers can tell an absent text from a blank one.
        QVERIFY(reader.ReadNullableString().isNull());
        QVERIFY(reader.ReadNextElement());
        const QString empty = reader.ReadNullableString();
        QVERIFY(!empty.isNull());
        QVERIFY(empty.isEmpty());
        QVERIFY(!reader.ReadNextElement());
        reader.ReadEnd();
    }

    void sharedStringsReadAsPlainOnes() {
        // Recurring texts among unique ones, in every spelling a file may use: the shared read
        // must give what the plain read gives, null and empty kept apart.
        const QList<QByteArray> pool = {
            "\"-\""_ba,
            "null"_ba,
            "\"\""_ba,
            "\"A\""_ba,
            "\"\\u0041\""_ba,
            "\"日本\""_ba,
            "\"\\u65E5\\u672C\""_ba,
            "\"ERROR\""_ba,
            "\"ERRORS\""_ba,
            "\"a\\r\\nb\""_ba,
        };
        QByteArray text = "["_ba;
        // A fixed seed gives the same text on every run, so a failure can be repeated. The
        // unsigned multiplication below wraps by definition.
        quint32 state = 7;
        for (int i = 0; i < 400; ++i) {
            state = state * 1103515245u + 12345u;
            // The low bits of such a generator repeat quickly, so the upper 16 are used. With ten
            // pool entries the result is 0 to 13: 0 to 9 pick from the pool and 10 to 13 make a
            // unique text. The first round gives 52332, and 52332 % 14 is 0, so the array starts
            // with "-".
            const quint32 pick = (state >> 16) % (pool.size() + 4);
            text += i ? ","_ba : ""_ba;
            text += pick < quint32(pool.size()) ? pool.at(pick)
                                                : "\"unique "_ba + QByteArray::number(i) + "\""_ba;
        }
        text += "]"_ba;

        // Two readers go through the same text in step, so that each shared read has a plain read
        // of the same element to be compared with.
        JsonReader plain(text);
        JsonReader shared(text);
        plain.ReadBeginArray();
        shared.ReadBeginArray();
        while (plain.ReadNextElement()) {
            QVERIFY(shared.ReadNextElement());
            const QString expected = plain.ReadNullableString();
            const QString value = shared.ReadNullableSharedString(1);
            QCOMPARE(value, expected);
            // Needed besides the comparison above, which would let a null pass for an empty
            // string.
            QCOMPARE(value.isNull(), expected.isNull());
        }
        QVERIFY(!shared.ReadNextElement());
    }

    void recurringTextAmongUniqueOnesKeepsItsString() {
        // A log's file paths: "-" for every eighth entry, a path of its own for the others.
        QByteArray text = "["_ba;
        for (int i = 0; i < 200; ++i) {
            text += i ? ","_ba : ""_ba;
            // The four backslashes are two in the JSON text and one in the string that is read, as
            // in C:\file 1.
            text += i % 8 == 0 ? "\"-\""_ba : "\"C:\\\\file "_ba + QByteArray::number(i) + "\""_ba;
        }
        text += "]"_ba;
        JsonReader reader(text);
        reader.ReadBeginArray();
        QList<QString> dashes;
        while (reader.ReadNextElement()) {
            const QString value = reader.ReadNullableSharedString(0);
            if (value == u"-"_s) {
                // Appending a QString copies a reference to its characters and not the characters,
                // so the list still shows which buffer the reader returned.
                dashes.append(value);
            }
        }
        // The multiples of 8 from 0 to 192 make 25 entries.
        QCOMPARE(dashes.size(), 25);
        for (const QString& dash : dashes) {
            // Compares addresses, not contents: every "-" must share the buffer of the first one,
            // even though seven unique paths come between two of them. constData is used because
            // it doesn't detach the string, which would give it a buffer of its own.
            QCOMPARE(dash.constData(), dashes.constFirst().constData());
        }
    }

    void readsWholeNumbers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero") << "0"_ba << 0;
        QTest::newRow("negative zero") << "-0"_ba << 0;
        QTest::newRow("largest") << "2147483647"_ba << 2147483647;
        // C++ has no negative literals, and 2147483648 does not fit an int, so the smallest value
        // is built from one that does.
        QTest::newRow("smallest") << "-2147483648"_ba << int(-2147483647 - 1);
        QTest::newRow("surrounded by space") << " 42 "_ba << 42;
    }

    void readsWholeNumbers() {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        JsonReader reader(text);
        QCOMPARE(reader.ReadInt32(), expected);
        // Makes sure that the number was read to its end and that nothing but white space follows
        // it.
        reader.ReadEnd();
    }

    void readsWholeNumbersOf64Bits_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("zero") << "0"_ba << qint64(0);
        // This is 2 to the power of 32; cut down to 32 bits it would read as 0.
        QTest::newRow("beyond 32 bits") << "4294967296"_ba << qint64(4294967296);
        QTest::newRow("largest") << "9223372036854775807"_ba << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << "-9223372036854775808"_ba
                                  << std::numeric_limits<qint64>::min();
    }

    // Written and read back unchanged, the extremes included.
    void readsWholeNumbersOf64Bits() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, expected);
        JsonReader reader(text);
        QCOMPARE(reader.ReadInt64(), expected);
        reader.ReadEnd();
        JsonWriter writer;
        writer.WriteInt64(expected);
        // The output is compared with the input text, so a row must be spelled as the writer
        // spells it. " 42 " or "-0" could be read but would not come back the same.
        QCOMPARE(writer.TakeBytes(), text);
    }

    // The stored types are strict: a value of another JSON type is an unreadable file.
    void refusesWrongTypes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("number from string") << u"int"_s << R"("1")"_ba;
        QTest::newRow("number from null") << u"int"_s << "null"_ba;
        // The form decides and not the value: 1.0 and 1e2 are whole numbers, yet a fraction or an
        // exponent is refused.
        QTest::newRow("number from fraction") << u"int"_s << "1.0"_ba;
        QTest::newRow("number from exponent") << u"int"_s << "1e2"_ba;
        QTest::newRow("number from boolean") << u"int"_s << "true"_ba;
        QTest::newRow("number above range") << u"int"_s << "2147483648"_ba;
        QTest::newRow("number below range") << u"int"_s << "-2147483649"_ba;
        // Too long even for 64 bits, so the overflow has to be noticed while the digits are added
        // up, not by a range check on the result.
        QTest::newRow("huge number") << u"int"_s << "123456789012345678901234567890"_ba;
        QTest::newRow("64-bit number above range") << u"int64"_s << "9223372036854775808"_ba;
        QTest::newRow("64-bit number below range") << u"int64"_s << "-9223372036854775809"_ba;
        QTest::newRow("64-bit number from fraction") << u"int64"_s << "1.5"_ba;
        QTest::newRow("64-bit number from null") << u"int64"_s << "null"_ba;
        QTest::newRow("boolean from string") << u"bool"_s << R"("true")"_ba;
        QTest::newRow("boolean from number") << u"bool"_s << "1"_ba;
        QTest::newRow("boolean from null") << u"bool"_s << "null"_ba;
        QTest::newRow("text from number") << u"text"_s << "1"_ba;
        QTest::newRow("text from boolean") << u"text"_s << "false"_ba;
        QTest::newRow("text from array") << u"text"_s << R"(["a"])"_ba;
        QTest::newRow("date-time from null") << u"date"_s << "null"_ba;
        QTest::newRow("date-time from number") << u"date"_s << "0"_ba;
        QTest::newRow("date-time from other text") << u"date"_s << R"("yesterday")"_ba;
    }

    void refusesWrongTypes() {
        // Selects the read method to call. The last branch takes "date" and whatever is not named
        // before it, so a new kind needs a branch of its own.
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        JsonReader reader(text);
        if (kind == u"int"_s) {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, reader.ReadInt32());
        } else if (kind == u"int64"_s) {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, reader.ReadInt64());
        } else if (kind == u"bool"_s) {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, reader.ReadBoolean());
        } else if (kind == u"text"_s) {
            // This read accepts null, which is why the text rows, unlike the other kinds, have
            // none for null.
            QVERIFY_THROWS_EXCEPTION(JsonReadError, reader.ReadNullableString());
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, reader.ReadDateTime());
        }
    }

    void readsDateTimes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("local offset, winter")
            << R"("2025-01-31T02:00:05.25+01:00")"_ba << Local(2025, 1, 31, 2, 0, 5, 250);
        QTest::newRow("local offset, summer")
            << R"("2025-07-31T02:00:05+02:00")"_ba << Local(2025, 7, 31, 2, 0, 5);
        // 02:00:05.25 at +09:00 is 17:00:05.25 UTC on the day before, and 18:00:05.250 in Berlin.
        QTest::newRow("Tokyo offset")
            << R"("2025-01-31T02:00:05.25+09:00")"_ba << Local(2025, 1, 30, 18, 0, 5, 250);
        QTest::newRow("negative offset")
            << R"("2025-07-01T08:30:00-04:00")"_ba << Local(2025, 7, 1, 14, 30);
        QTest::newRow("half-hour offset")
            << R"("2025-01-01T05:30:00+05:30")"_ba << Local(2025, 1, 1, 1, 0);
        QTest::newRow("hour-only offset")
            << R"("2025-01-01T09:00:00+09")"_ba << Local(2025, 1, 1, 1, 0);
        QTest::newRow("UTC") << R"("2025-07-01T12:00:00Z")"_ba << Local(2025, 7, 1, 14, 0);
        // 23:30 at -01:00 is 00:30 UTC on 1 January, so the day, month and year all change on the
        // way to 01:30 local time.
        QTest::newRow("offset crossing the year")
            << R"("2024-12-31T23:30:00-01:00")"_ba << Local(2025, 1, 1, 1, 30);
        QTest::newRow("no offset is local")
            << R"("2025-07-01T12:00:00")"_ba << Local(2025, 7, 1, 12, 0);
        // On this night the clock goes from 02:00 straight to 03:00, so 02:30 does not exist; it
        // is read as an hour later.
        QTest::newRow("wall clock skipped by the clock change")
            << "\"2025-03-30T02:30:00\""_ba << Local(2025, 3, 30, 3, 30);
        // 02:30 comes twice on this night, and +01:00 means the second time, 01:30 UTC. The
        // expected value is made from that moment because Local(2025, 10, 26, 2, 30) would not say
        // which of the two is meant.
        QTest::newRow("wall clock repeated by the clock change")
            << "\"2025-10-26T02:30:00+01:00\""_ba
            << QDateTime::fromMSecsSinceEpoch(
                   QDateTime(QDate(2025, 10, 26), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch());
        QTest::newRow("date only") << R"("2025-01-31")"_ba << Local(2025, 1, 31, 0, 0);
        QTest::newRow("no seconds") << R"("2025-01-31T02:07")"_ba << Local(2025, 1, 31, 2, 7);
        // Digits past the milliseconds are cut off, not rounded. In the next row, rounding
        // .9999999 would move the time on to second 6.
        QTest::newRow("seven-digit fraction")
            << R"("2025-01-31T02:00:05.1234567+01:00")"_ba << Local(2025, 1, 31, 2, 0, 5, 123);
        QTest::newRow("fraction just below a second")
            << R"("2025-01-31T02:00:05.9999999")"_ba << Local(2025, 1, 31, 2, 0, 5, 999);
        // The digits are a decimal fraction and not a count of milliseconds: .5 is 500 ms, not 5.
        QTest::newRow("one-digit fraction")
            << R"("2025-01-31T02:00:05.5")"_ba << Local(2025, 1, 31, 2, 0, 5, 500);
        QTest::newRow("leap day") << R"("2024-02-29T00:00:00")"_ba << Local(2024, 2, 29, 0, 0);
        QTest::newRow("escaped digit") << R"("\u0032025-01-31")"_ba << Local(2025, 1, 31, 0, 0);
    }

    void readsDateTimes() {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, expected);
        JsonReader reader(text);
        const QDateTime value = reader.ReadDateTime();
        reader.ReadEnd();
        QCOMPARE(value, expected);
        // QDateTime compares moments, so a UTC value would pass the check above. These two make
        // sure that the result is in local time and shows the expected wall clock.
        QCOMPARE(value.timeSpec(), Qt::LocalTime);
        QCOMPARE(value.time(), expected.time());
    }

    // Long files read their date-times as moments: the same moments as the general read, and
    // the same local times once converted.
    void readsMoments_data() { readsDateTimes_data(); }

    void readsMoments() {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, expected);
        JsonReader general(text);
        JsonReader reader(text);
        const QDateTime value = reader.ReadMoment();
        reader.ReadEnd();
        // This compares moments, so ReadMoment may return its value in another time specification.
        // For the same reason the wall clock is checked only after toLocalTime.
        QCOMPARE(value, general.ReadDateTime());
        QCOMPARE(value, expected);
        QCOMPARE(value.toLocalTime().time(), expected.time());
        QCOMPARE(value.toLocalTime().date(), expected.date());
    }

    void refusesInvalidDateTimes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << R"("")"_ba;
        QTest::newRow("no such day") << R"("2025-02-30")"_ba;
        // QDate has no year 0, so this cannot become a valid date.
        QTest::newRow("year zero") << R"("0000-01-01")"_ba;
        QTest::newRow("unpadded month") << R"("2025-1-31")"_ba;
        QTest::newRow("space for T") << R"("2025-01-31 02:00:00")"_ba;
        QTest::newRow("hour 24") << R"("2025-01-31T24:00:00")"_ba;
        QTest::newRow("minute 60") << R"("2025-01-31T02:60:00")"_ba;
        QTest::newRow("second 60") << R"("2025-01-31T02:00:60")"_ba;
        // A time needs at least hours and minutes; leaving out the seconds alone is accepted, as
        // the "no seconds" row above shows.
        QTest::newRow("hour only") << R"("2025-01-31T02")"_ba;
        QTest::newRow("empty fraction") << R"("2025-01-31T02:00:05.")"_ba;
        QTest::newRow("fraction without seconds") << R"("2025-01-31T02:00.5")"_ba;
        QTest::newRow("offset beyond 14 hours") << R"("2025-01-31T02:00:05+15:00")"_ba;
        QTest::newRow("offset minute 60") << R"("2025-01-31T02:00:05+01:60")"_ba;
        // An offset is either hours alone, as in +09, or hours and minutes with a colon; four
        // digits in a row are refused.
        QTest::newRow("offset without colon") << R"("2025-01-31T02:00:05+0100")"_ba;
        QTest::newRow("text after offset") << R"("2025-01-31T02:00:05Zx")"_ba;
        QTest::newRow("lower-case z") << R"("2025-01-31T02:00:05z")"_ba;
    }

    void refusesInvalidDateTimes() {
        QFETCH(QByteArray, text);
        JsonReader reader(text);
        // ReadEnd is not called, so ReadDateTime itself must notice what is left over inside the
        // quotes, as in the "text after offset" row.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, reader.ReadDateTime());
    }

    void decodesFileText_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = u"[\"バックアップ\"]"_s;
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("UTF-8 with byte-order mark") << "\xEF\xBB\xBF"_ba + text.toUtf8();
        // encode returns an object that does the work when it is converted, so QByteArray is named
        // here to convert it while the temporary encoder still exists.
        QTest::newRow("UTF-16 LE with byte-order mark") << QByteArray(
            QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom).encode(text));
        QTest::newRow("UTF-16 BE with byte-order mark") << QByteArray(
            QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom).encode(text));
        // This mark is FF FE 00 00 and starts with the UTF-16 LE mark FF FE. The longer one has to
        // be tried first, or the text would be decoded as UTF-16.
        QTest::newRow("UTF-32 LE with byte-order mark") << QByteArray(
            QStringEncoder(QStringEncoder::Utf32LE, QStringEncoder::Flag::WriteBom).encode(text));
    }

    void decodesFileText() {
        QFETCH(QByteArray, bytes);
        const QByteArray utf8 = JsonReader::TextFromFileBytes(bytes);
        JsonReader reader(utf8);
        reader.ReadBeginArray();
        QVERIFY(reader.ReadNextElement());
        QCOMPARE(reader.ReadString(), u"バックアップ"_s);
        QVERIFY(!reader.ReadNextElement());
        reader.ReadEnd();
    }

    void membersKeepDocumentOrder() {
        // b comes twice and the names are not sorted, so a reader that went through a map would
        // give another list. The names inside a must not show up at the outer level.
        const QByteArray text = R"({"b":1,"a":{"z":[1,{"y":2}],"x":3},"c":2,"b":4})"_ba;
        JsonReader reader(text);
        reader.ReadBeginObject();
        QByteArrayView name;
        QByteArrayList names;
        QList<int> values;
        while (reader.ReadNextMember(name)) {
            // Copies the bytes, since name is a view that the next ReadNextMember call sets anew.
            names.append(name.toByteArray());
            if (name == "a") {
                // A value has to be used up before the next member is asked for, even one that is
                // not wanted; this passes over the whole nested object.
                reader.SkipValue();
            } else {
                values.append(reader.ReadInt32());
            }
        }
        reader.ReadEnd();
        QCOMPARE(names, QByteArrayList({"b", "a", "c", "b"}));
        QCOMPARE(values, QList<int>({1, 2, 4}));
    }

    void escapesStrings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain ASCII") << u"New Backup 1"_s << R"("New Backup 1")"_ba;
        QTest::newRow("empty") << u""_s << R"("")"_ba;
        QTest::newRow("backslash") << u"C:\\Data\\"_s << R"("C:\\Data\\")"_ba;
        QTest::newRow("HTML-sensitive characters")
            << u"\"<>&'+`"_s << R"("\u0022\u003C\u003E\u0026\u0027\u002B\u0060")"_ba;
        QTest::newRow("short escapes") << u"a\nb\r\nc\td\be\f"_s << R"("a\nb\r\nc\td\be\f")"_ba;
        QTest::newRow("other control characters")
            << QString(u"\x01\x1F\x7F"_s) << R"("\u0001\u001F\u007F")"_ba;
        QTest::newRow("NUL") << QString(QChar(u'\0')) << R"("\u0000")"_ba;
        QTest::newRow("Japanese") << u"新規バックアップ"_s
                                  << R"("\u65B0\u898F\u30D0\u30C3\u30AF\u30A2\u30C3\u30D7")"_ba;
        QTest::newRow("Latin-1 letter") << u"é"_s << R"("\u00E9")"_ba;
        QTest::newRow("beyond the basic plane") << u"\U0001F4BE"_s << R"("\uD83D\uDCBE")"_ba;
        // Half a pair cannot be written as valid text, so it becomes U+FFFD and, unlike other
        // text, does not come back as it was.
        QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) + u"x"_s << R"("\uFFFDx")"_ba;
        // The slash is left alone here, though the reader also accepts it escaped as \/.
        QTest::newRow("kept as they stand")
            << u"/ * $ ( ) : ; ~ ^ | ! ? # % = @"_s << "\"/ * $ ( ) : ; ~ ^ | ! ? # % = @\""_ba;
        // A null QString becomes the bare literal null and an empty one a pair of quotes, matching
        // what ReadNullableString makes of them.
        QTest::newRow("null") << QString() << "null"_ba;
    }

    void escapesStrings() {
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        JsonWriter writer;
        writer.WriteString(value);
        QCOMPARE(writer.TakeBytes(), expected);
    }

    void writesDateTimes_data() {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("winter") << Local(2025, 1, 31, 2, 0, 5, 250)
                                << R"("2025-01-31T02:00:05.25+01:00")"_ba;
        QTest::newRow("summer") << Local(2025, 7, 31, 23, 59, 59)
                                << R"("2025-07-31T23:59:59+02:00")"_ba;
        QTest::newRow("fraction kept to the millisecond")
            << Local(2025, 1, 1, 0, 0, 0, 1) << R"("2025-01-01T00:00:00.001+01:00")"_ba;
        QTest::newRow("trailing zeros dropped")
            << Local(2025, 1, 1, 0, 0, 0, 100) << R"("2025-01-01T00:00:00.1+01:00")"_ba;
        // The clock shows 02:30 twice on this day. 01:30 UTC falls after the change and gets
        // +01:00, 00:30 UTC in the next row falls before it and gets +02:00, so the offset is what
        // tells them apart.
        QTest::newRow("second pass of a repeated hour")
            << QDateTime::fromMSecsSinceEpoch(
                   QDateTime(QDate(2025, 10, 26), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch())
            << "\"2025-10-26T02:30:00+01:00\""_ba;
        QTest::newRow("first pass of a repeated hour")
            << QDateTime::fromMSecsSinceEpoch(
                   QDateTime(QDate(2025, 10, 26), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch())
            << "\"2025-10-26T02:30:00+02:00\""_ba;
        // Berlin's local mean time was 53 minutes 28 seconds ahead of UTC, and the written offset
        // has no seconds. It is cut to +00:53 and the clock time goes back by the same 28 seconds,
        // from 12:00:00 to 11:59:32, so the moment stays the same.
        QTest::newRow("local mean time with an offset in seconds")
            << Local(1850, 1, 1, 12, 0) << "\"1850-01-01T11:59:32+00:53\""_ba;
        QTest::newRow("UTC value written in local time")
            << QDateTime(QDate(2025, 7, 1), QTime(12, 0), Qt::UTC)
            << R"("2025-07-01T14:00:00+02:00")"_ba;
        // An invalid value is written as the first day of year 1 without an offset, and so is read
        // back as a valid local time.
        QTest::newRow("invalid value") << QDateTime() << R"("0001-01-01T00:00:00")"_ba;
    }

    void writesDateTimes() {
        QFETCH(QDateTime, value);
        QFETCH(QByteArray, expected);
        // The skip is for the current row; the other rows still run on Windows.
        if (QSysInfo::productType() == QLatin1StringView("windows") &&
            QByteArrayView(QTest::currentDataTag()).startsWith("local mean time")) {
            QSKIP("Windows has no zone history before 1970: 1850 gets the zone's standard "
                  "offset, not local mean time");
        }
        JsonWriter writer;
        writer.WriteDateTime(value);
        const QByteArray text = writer.TakeBytes();
        QCOMPARE(text, expected);

        JsonReader reader(text);
        const QDateTime back = reader.ReadDateTime();
        // Compares moments, so the row given in UTC matches its local counterpart. The invalid
        // value cannot come back as invalid, so it is compared with what was written in its place.
        QCOMPARE(back, value.isValid() ? value : Local(1, 1, 1, 0, 0));
    }

    // Runs of values, as a log holds them, keep their moments through both clock changes.
    void writesRunsAcrossClockChanges_data() {
        QTest::addColumn<QDateTime>("firstUtc");
        QTest::newRow("spring forward") << QDateTime(QDate(2025, 3, 29), QTime(20, 0), Qt::UTC);
        QTest::newRow("fall back") << QDateTime(QDate(2025, 10, 25), QTime(20, 0), Qt::UTC);
    }

    void writesRunsAcrossClockChanges() {
        QFETCH(QDateTime, firstUtc);
        QList<QDateTime> values;
        for (int step = 0; step < 120; ++step) {
            // The steps are added in UTC and then converted, so the moments stay seven minutes
            // apart through the change. Both runs start five hours before it, at 20:00 UTC, and
            // meet it between steps 42 (294 minutes) and 43 (301 minutes).
            values.append(firstUtc.addSecs(step * 7 * 60).toLocalTime());
        }
        JsonWriter writer;
        writer.WriteBeginArray();
        // One writer takes the whole run, so an offset carried over from one value to the next
        // would show as a wrong moment after the change.
        for (const QDateTime& value : values) {
            writer.WriteDateTime(value);
        }
        writer.WriteEndArray();
        const QByteArray text = writer.TakeBytes();
        JsonReader reader(text);
        reader.ReadBeginArray();
        for (const QDateTime& value : values) {
            QVERIFY(reader.ReadNextElement());
            // Moments are compared because in autumn the same clock times come twice, and a wrong
            // offset would not show in them.
            QCOMPARE(reader.ReadDateTime().toMSecsSinceEpoch(), value.toMSecsSinceEpoch());
        }
        QVERIFY(!reader.ReadNextElement());
    }

    void writesMomentsAsTheirLocalValues() {
        // A run of UTC values across both clock changes of the year, through one writer, is
        // written as the same values in local time are.
        JsonWriter moments;
        JsonWriter locals;
        moments.WriteBeginArray();
        locals.WriteBeginArray();
        const qint64 from =
            QDateTime(QDate(2025, 3, 29), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        // Day 0 starts on 29 March at 12:00 UTC and passes the spring change 13 hours in. Day 211
        // starts on 26 October at 12:00 UTC, when the offset is back at +01:00.
        for (int day : {0, 211}) {
            for (qint64 step = 0; step < 24 * 60; step += 7) {
                // The last term adds one millisecond per minute of step, so the fractions vary
                // too: step 70 is 70 minutes and 70 ms, written as .07. Since step is a qint64,
                // the product is worked out in 64 bits; 211 days in milliseconds would not fit an
                // int.
                const qint64 msecs = from + (day * 24 * 60 + step) * 60'000 + step;
                moments.WriteDateTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
                locals.WriteDateTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime));
            }
        }
        moments.WriteEndArray();
        locals.WriteEndArray();
        QCOMPARE(moments.TakeBytes(), locals.TakeBytes());
    }

    void writesCompactStructure() {
        JsonWriter writer;
        writer.WriteBeginArray();
        writer.WriteBeginObject();
        // The caller gives the name and then exactly one value, which may be a whole array; colons
        // and commas come from the writer.
        writer.WriteName("A");
        writer.WriteInt32(-5);
        writer.WriteName("B");
        writer.WriteBeginArray();
        writer.WriteBoolean(true);
        writer.WriteBoolean(false);
        writer.WriteNull();
        writer.WriteEndArray();
        writer.WriteName("C");
        writer.WriteNullableDateTime(std::nullopt);
        writer.WriteEndObject();
        // An empty object after a full one checks that a comma goes between the two and none
        // inside the empty one.
        writer.WriteBeginObject();
        writer.WriteEndObject();
        writer.WriteEndArray();
        QCOMPARE(writer.TakeBytes(), R"([{"A":-5,"B":[true,false,null],"C":null},{}])"_ba);
    }

    void everyCodeUnitSurvivesRoundTrip() {
        QString all;
        // Stops before the surrogates, which the writer would replace by U+FFFD when they stand
        // alone. NUL and the other control characters are included.
        for (char16_t unit = 0; unit < 0xD800; ++unit) {
            all.append(QChar(unit));
        }
        // Goes on behind the surrogates in steps of 257, so both the low byte and the one above it
        // change from sample to sample. Points above 0xFFFF become two code units and test the
        // pairs.
        for (char32_t point = 0xE000; point <= 0x10FFFF; point += 0x101) {
            all.append(QString::fromUcs4(&point, 1));
        }
        JsonWriter writer;
        writer.WriteString(all);
        const QByteArray text = writer.TakeBytes();
        for (const char c : text) {
            // Output is printable ASCII throughout. A byte from 0x80 up fails whether char is
            // signed, where it is negative, or unsigned, where it is above the upper limit.
            QVERIFY(c >= 0x20 && c < 0x7F);
        }
        JsonReader reader(text);
        QCOMPARE(reader.ReadString(), all);
        reader.ReadEnd();
    }
};

// Supplies main with an application object that needs no display. The moc include after it is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(JsonReaderWriterTest)
#include "JsonReaderWriterTest.moc"
