#include "core/copy/ErrorMarkerMatcher.h"

#include <QtEndian>
#include <bit>

namespace {

// Simple per-character case folding; the ASCII letters, which robocopy's lines are mostly made
// of, without a table lookup.
char16_t Fold(char16_t c) {
    if (c < 0x80) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    }
    return QChar::toCaseFolded(c);
}

char16_t Upper(char16_t c) {
    return static_cast<char16_t>(QChar::toUpper(c));
}

uchar FoldAscii(uchar c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uchar>(c + ('a' - 'A')) : c;
}

constexpr quint64 HighBits = 0x8080808080808080ULL;
constexpr quint64 Spaces = 0x2020202020202020ULL;

// The high bit of every byte of `word` that is a space, and at most a few more (after a space):
// a filter, not an answer.
constexpr quint64 SpaceBytes(quint64 word) {
    const quint64 x = word ^ Spaces;
    return (x - 0x0101010101010101ULL) & ~x & HighBits;
}

// The high bit of every byte of `word` at or above '@', which takes in every letter.
constexpr quint64 LetterLikeBytes(quint64 word) {
    return (word << 1) & HighBits;
}

} // namespace

ErrorMarkerMatcher::ErrorMarkerMatcher(const QStringList& markers) {
    for (const QString& marker : markers) {
        std::u16string folded;
        bool isAscii = true;
        for (const QChar c : marker) {
            folded.push_back(Fold(c.unicode()));
            isAscii = isAscii && c.unicode() < 0x80;
        }
        const char16_t first = folded.front();
        if (first < 0x80) {
            const char16_t second = folded[1];
            for (const char16_t a : {first, Upper(first)}) {
                for (const char16_t b : {second, Upper(second)}) {
                    _startsMarker[a][b] = true;
                }
            }
            _asciiFirst[first].push_back(folded);
        } else {
            _otherFirst.push_back(folded);
        }

        if (isAscii) {
            const auto spaceAt = static_cast<qsizetype>(folded.find(u' '));
            Q_ASSERT_X(spaceAt >= 2 && folded[spaceAt - 1] >= u'@', "ErrorMarkerMatcher",
                       "an ASCII marker without a space after a letter");
            const char16_t a = folded[spaceAt - 2];
            const char16_t b = folded[spaceAt - 1];
            for (const char16_t x : {a, Upper(a)}) {
                for (const char16_t y : {b, Upper(b)}) {
                    _beforeSpace[x][y] = true;
                }
            }
            _asciiMarkers.push_back(AsciiMarker{.folded = std::string(folded.begin(), folded.end()),
                                                .spaceAt = spaceAt});
        }
    }
}

// A line is scanned once; in its ASCII stretches (nearly all of robocopy's output) the table of
// the markers' first two characters picks the few places worth a comparison without folding or
// branching on every character.
bool ErrorMarkerMatcher::Matches(QStringView line) const {
    const char16_t* text = line.utf16();
    const qsizetype length = line.size();
    for (qsizetype i = 0; i + 1 < length; ++i) {
        const char16_t a = text[i];
        const char16_t b = text[i + 1];
        if ((a | b) < 0x80 && !_startsMarker[a][b]) {
            continue;
        }
        if (MatchesAt(text + i, length - i)) {
            return true;
        }
    }
    return false;
}

// Eight bytes at a time, the spaces right after a letter are picked out: robocopy pads with
// spaces after white space or digits, while every ASCII marker has a letter before its space.
bool ErrorMarkerMatcher::Matches(QLatin1StringView line) const {
    const char* text = line.data();
    const qsizetype length = line.size();
    // The letter flag of the byte before the current word, moved to the word's first byte.
    quint64 letterBefore = 0;
    const auto matchesInWord = [&](quint64 word, qsizetype wordStart) {
        const quint64 letters = LetterLikeBytes(word);
        quint64 candidates = SpaceBytes(word) & ((letters << 8) | letterBefore);
        letterBefore = letters >> 56;
        for (; candidates != 0; candidates &= candidates - 1) {
            if (MatchesAroundSpace(text, length, wordStart + std::countr_zero(candidates) / 8)) {
                return true;
            }
        }
        return false;
    };
    qsizetype i = 0;
    for (; i + 8 <= length; i += 8) {
        if (matchesInWord(qFromLittleEndian<quint64>(text + i), i)) {
            return true;
        }
    }
    const qsizetype rest = length - i;
    if (rest == 0) {
        return false;
    }
    // The rest, followed by zero bytes, which are neither spaces nor letters: the line's last
    // eight bytes with those already seen shifted out, or byte by byte in a shorter line.
    quint64 word = 0;
    if (length >= 8) {
        word = qFromLittleEndian<quint64>(text + length - 8) >> (8 * (8 - rest));
    } else {
        for (qsizetype k = rest - 1; k >= 0; --k) {
            word = (word << 8) | static_cast<uchar>(text[i + k]);
        }
    }
    return matchesInWord(word, i);
}

bool ErrorMarkerMatcher::MatchesAt(const char16_t* text, qsizetype length) const {
    const char16_t c = Fold(text[0]);
    for (const std::u16string& marker : c < 0x80 ? _asciiFirst[c] : _otherFirst) {
        if (marker.front() != c || length < static_cast<qsizetype>(marker.size())) {
            continue;
        }
        std::size_t k = 1;
        while (k < marker.size() && Fold(text[k]) == marker[k]) {
            ++k;
        }
        if (k == marker.size()) {
            return true;
        }
    }
    return false;
}

bool ErrorMarkerMatcher::MatchesAroundSpace(const char* text, qsizetype length,
                                            qsizetype space) const {
    // The word filter lets a few other bytes through, and a space may be the line's second.
    if (text[space] != ' ' || space < 2) {
        return false;
    }
    const auto a = static_cast<uchar>(text[space - 2]);
    const auto b = static_cast<uchar>(text[space - 1]);
    if ((a | b) >= 0x80 || !_beforeSpace[a][b]) {
        return false;
    }
    for (const AsciiMarker& marker : _asciiMarkers) {
        const qsizetype start = space - marker.spaceAt;
        const auto size = static_cast<qsizetype>(marker.folded.size());
        if (start < 0 || start + size > length) {
            continue;
        }
        qsizetype k = 0;
        while (k < size && FoldAscii(static_cast<uchar>(text[start + k])) ==
                               static_cast<uchar>(marker.folded[k])) {
            ++k;
        }
        if (k == size) {
            return true;
        }
    }
    return false;
}
