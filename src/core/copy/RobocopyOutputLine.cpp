/*
 * Sorts a line of robocopy output into a kind by its tabs, opening words and time stamp, and
 * slices out class, size and subject. The code is written as templates over the view type, so
 * UTF-16 and Latin-1 lines follow the same rules without conversion. Both Parse overloads enter
 * ParseLine, which sends a line with a leading tab to ParseStructured and tests the rest for retry
 * messages and error markers. Subject points into the caller's line, which must outlive the
 * result.
 */
#include "core/copy/RobocopyOutputLine.h"

#include "core/copy/RobocopyErrorMarkers.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// Gives an element of either view type as a UTF-16 unit, so the templates can compare it with u''
// literals.
template <typename Text>
char16_t At(Text text, qsizetype i) {
    return QChar(text.at(i)).unicode();
}

// ASCII digits only: ParseSizeText subtracts u'0' from what passes here, which would give wrong
// values for the digits of other scripts.
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

template <typename Text>
Text Trimmed(Text text) {
    // Narrows the view from both ends without copying; for blank text begin reaches end and the
    // result is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && QChar(At(text, begin)).isSpace()) {
        ++begin;
    }
    while (end > begin && QChar(At(text, end - 1)).isSpace()) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// "yyyy/MM/dd HH:mm:ss " at the start, as robocopy stamps its error lines.
template <typename Text>
bool StartsWithTimeStamp(Text line) {
    // A '0' stands for a digit, and the other characters, the closing space included, must match
    // exactly. The size less the terminating null is 20.
    static constexpr char16_t Shape[] = u"0000/00/00 00:00:00 ";
    constexpr qsizetype length = std::size(Shape) - 1;
    if (line.size() < length) {
        return false;
    }
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = At(line, i);
        if (Shape[i] == u'0' ? !IsDigit(c) : c != Shape[i]) {
            return false;
        }
    }
    return true;
}

// Must equal the length of Shape above, since ErrorSubject cuts this many characters off a line
// that passed StartsWithTimeStamp.
constexpr qsizetype TimeStampLength = 20;

// The English tags; the others are told apart by their star and their letter case.
template <typename Text>
RobocopyOutputLine::Class ClassOfTag(Text tag) {
    using Class = RobocopyOutputLine::Class;
    if (tag.isEmpty()) {
        return Class::None;
    }
    if (tag == "New File"_L1 || tag == "New Dir"_L1) {
        return Class::New;
    }
    if (tag == "Newer"_L1) {
        return Class::Newer;
    }
    if (tag == "Older"_L1) {
        return Class::Older;
    }
    if (tag == "Changed"_L1) {
        return Class::Changed;
    }
    // The empty tag has returned above, so there is a first character to read.
    const char16_t first = At(tag, 0);
    if (first == u'*') {
        return tag.contains("EXTRA"_L1, Qt::CaseInsensitive) ? Class::Extra : Class::Anomaly;
    }
    // The first letter decides: "same" was skipped, "Same" was copied. A first character that is
    // not lower case, such as one from a script without letter case, counts as copied.
    return QChar(first).isLower() ? Class::Skipped : Class::OtherCopied;
}

// A folder's field holds its tag and, right-aligned after it, the count of its files.
template <typename Text>
Text FolderTag(Text field) {
    Text tag = Trimmed(field);
    // Strips the count from the right: "New Dir          2" leaves "New Dir", and a field with
    // nothing but a count leaves an empty tag, which ClassOfTag reads as None. The minus sign goes
    // too, for a count such as -1.
    qsizetype end = tag.size();
    while (end > 0 && (IsDigit(At(tag, end - 1)) || At(tag, end - 1) == u'-')) {
        --end;
    }
    return Trimmed(tag.first(end));
}

template <typename Text>
RobocopyOutputLine ParseStructured(Text line) {
    RobocopyOutputLine parsed;
    // The caller has checked that the line starts with a tab; the search begins behind it.
    const qsizetype firstTab = line.indexOf(u'\t', 1);
    if (firstTab < 0) {
        return parsed;
    }
    const Text field = line.sliced(1, firstTab - 1);
    // Two tabs in a row mark a file line; a single one is followed directly by a folder's path.
    if (firstTab + 1 < line.size() && At(line, firstTab + 1) == u'\t') {
        const qsizetype nameTab = line.indexOf(u'\t', firstTab + 2);
        if (nameTab < 0) {
            return parsed;
        }
        parsed.Type = RobocopyOutputLine::Kind::File;
        parsed.EntryClass = ClassOfTag(Trimmed(field));
        // In the header's file example the tabs after the class are at 15 and 16 and the one
        // before the name at 25, so the size column is the 8 characters from 17.
        parsed.Size =
            RobocopyOutputLine::ParseSize(line.sliced(firstTab + 2, nameTab - firstTab - 2));
        parsed.Subject = line.sliced(nameTab + 1);
        return parsed;
    }
    parsed.Type = RobocopyOutputLine::Kind::Folder;
    parsed.EntryClass = ClassOfTag(FolderTag(field));
    parsed.Subject = line.sliced(firstTab + 1);
    return parsed;
}

// The action and the path of an error line, after "ERROR n (0x...) ".
template <typename Text>
Text ErrorSubject(Text line) {
    const Text rest = line.sliced(TimeStampLength);
    const qsizetype code = rest.indexOf("(0x"_L1);
    if (code >= 0) {
        // Searching from the code on finds its own bracket first, so brackets in the path stay in
        // the subject. Without a complete code the whole text after the stamp is the subject.
        const qsizetype close = rest.indexOf(u')', code);
        if (close >= 0) {
            return Trimmed(rest.sliced(close + 1));
        }
    }
    return Trimmed(rest);
}

template <typename Text>
RobocopyOutputLine ParseLine(Text line) {
    // Tested before trimming, which would remove the tab. A file whose name holds an error marker
    // is thus still read as a file.
    if (!line.isEmpty() && At(line, 0) == u'\t') {
        return ParseStructured(line);
    }
    RobocopyOutputLine parsed;
    const Text trimmed = Trimmed(line);
    if (trimmed.isEmpty()) {
        return parsed;
    }
    if (trimmed.startsWith("Waiting "_L1) && trimmed.contains("Retrying"_L1)) {
        parsed.Type = RobocopyOutputLine::Kind::Waiting;
        return parsed;
    }
    // Comes before the general marker test, so that this message keeps its own kind whatever that
    // test says of it.
    if (trimmed.startsWith("ERROR: RETRY LIMIT"_L1)) {
        parsed.Type = RobocopyOutputLine::Kind::RetryLimit;
        return parsed;
    }
    if (!RobocopyErrorMarkers::IsRobocopyErrorLine(trimmed)) {
        return parsed;
    }
    if (StartsWithTimeStamp(trimmed)) {
        parsed.Type = RobocopyOutputLine::Kind::Error;
        parsed.Subject = ErrorSubject(trimmed);
    } else {
        parsed.Type = RobocopyOutputLine::Kind::ErrorText;
        parsed.Subject = trimmed;
    }
    return parsed;
}

template <typename Text>
std::optional<qint64> ParseSizeText(Text text) {
    const Text size = Trimmed(text);
    qsizetype i = 0;
    qint64 whole = 0;
    // Up to this limit, whole * 10 + 9 still fits in qint64; beyond it the text is rejected
    // instead of overflowing.
    constexpr qint64 wholeLimit = (std::numeric_limits<qint64>::max() - 9) / 10;
    while (i < size.size() && IsDigit(At(size, i))) {
        if (whole > wholeLimit) {
            return std::nullopt;
        }
        whole = whole * 10 + (At(size, i) - u'0');
        ++i;
    }
    if (i == 0) {
        return std::nullopt;
    }
    // A plain byte count returns here and stays exact, without passing through double.
    if (i == size.size()) {
        return whole;
    }
    // A fraction is only ever printed before a unit.
    double fraction = 0;
    if (At(size, i) == u'.' || At(size, i) == u',') {
        double scale = 0.1;
        const qsizetype start = ++i;
        while (i < size.size() && IsDigit(At(size, i))) {
            fraction += (At(size, i) - u'0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) {
            return std::nullopt;
        }
    }
    while (i < size.size() && At(size, i) == u' ') {
        ++i;
    }
    // Exactly one character must be left for the unit: "1.2" and "1.2 mb" are both rejected. This
    // also keeps the read below within the text.
    if (i + 1 != size.size()) {
        return std::nullopt;
    }
    static constexpr char16_t Units[] = u"kmgtpe";
    const char16_t unit = QChar(At(size, i)).toLower().unicode();
    int power = 0;
    while (Units[power] != 0 && Units[power] != unit) {
        ++power;
    }
    if (Units[power] == 0) {
        return std::nullopt;
    }
    // The position in Units plus one is the power of 1024: for "1.2 m" it is 1 + 1, and 1.2 * 1024
    // * 1024 rounds to 1258291.
    const double bytes = (static_cast<double>(whole) + fraction) * std::pow(1024.0, power + 1);
    // Lies just below 2^63, beyond which llround has no valid qint64 to return; "8 e" is already
    // too large.
    if (bytes >= 9.2e18) {
        return std::nullopt;
    }
    return std::llround(bytes);
}

} // namespace

RobocopyOutputLine RobocopyOutputLine::Parse(QStringView line) {
    return ParseLine(line);
}

RobocopyOutputLine RobocopyOutputLine::Parse(QLatin1StringView line) {
    return ParseLine(line);
}

std::optional<qint64> RobocopyOutputLine::ParseSize(QStringView text) {
    return ParseSizeText(text);
}

std::optional<qint64> RobocopyOutputLine::ParseSize(QLatin1StringView text) {
    return ParseSizeText(text);
}

bool RobocopyOutputLine::IsAbout(QAnyStringView subject, QStringView name) {
    return subject.visit([name](auto text) {
        if constexpr (std::is_same_v<decltype(text), QUtf8StringView>) {
            // UTF-8 text is converted and visited once more as UTF-16; the temporary string lives
            // until the call returns.
            return IsAbout(QAnyStringView(text.toString()), name);
        } else {
            // Text of whatever content ends with an empty name, so that case must be ruled out.
            if (name.isEmpty() || !text.endsWith(name)) {
                return false;
            }
            if (text.size() == name.size()) {
                return true;
            }
            // The character before the name must be a separator: "a.txt" matches "C:\src\a.txt"
            // but not "C:\src\ba.txt". A space precedes a full path that follows the action. Equal
            // sizes returned above, so the index is not negative.
            const char16_t before = At(text, text.size() - name.size() - 1);
            return before == u'\\' || before == u'/' || before == u' ';
        }
    });
}

bool RobocopyOutputLine::IsSourceDeletion(QAnyStringView subject) {
    return subject.visit([](auto text) {
        if constexpr (std::is_same_v<decltype(text), QUtf8StringView>) {
            return text.toString().startsWith("Deleting Source"_L1);
        } else {
            return text.startsWith("Deleting Source"_L1);
        }
    });
}
