#pragma once

#include <QLatin1StringView>
#include <QStringList>
#include <QStringView>
#include <array>
#include <string>
#include <vector>

// Finds any of a set of markers anywhere in a line, ordinally and ignoring case with simple
// per-character folding. Built once; matching is read-only and callable from any thread.
class ErrorMarkerMatcher {
public:
    // In every marker made only of ASCII, a letter and a space follow its first character.
    explicit ErrorMarkerMatcher(const QStringList& markers);

    bool Matches(QStringView line) const;
    // The same answer as for the line in UTF-16, found without decoding: no Latin-1 character
    // outside ASCII folds into ASCII, so only the ASCII markers can match.
    bool Matches(QLatin1StringView line) const;

private:
    struct AsciiMarker {
        std::string folded;
        // Where its first space is.
        qsizetype spaceAt;
    };

    bool MatchesAt(const char16_t* text, qsizetype length) const;
    // Whether an ASCII marker covers the space at `space`, which follows a letter.
    bool MatchesAroundSpace(const char* text, qsizetype length, qsizetype space) const;

    // UTF-16: the markers folded, grouped by their folded first character, and a table of the
    // ASCII markers' first two characters, in either case.
    std::array<std::array<bool, 0x80>, 0x80> _startsMarker{};
    std::array<std::vector<std::u16string>, 0x80> _asciiFirst;
    std::vector<std::u16string> _otherFirst;

    // Latin-1: the ASCII markers, found from their first space; the table holds the two
    // characters before it, in either case.
    std::array<std::array<bool, 0x80>, 0x80> _beforeSpace{};
    std::vector<AsciiMarker> _asciiMarkers;
};
