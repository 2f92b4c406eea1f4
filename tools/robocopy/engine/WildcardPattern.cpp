/*
 * Matches file names against a wildcard pattern. Matches answers at once for a catch-all pattern,
 * otherwise tries the whole pattern with MatchesText, and then, for a dotless name, the pattern
 * without its final dot.
 */
#include "engine/WildcardPattern.h"

namespace quillmere::robocopy {

namespace {

char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

WildcardPattern::WildcardPattern(std::string pattern)
    : _pattern(std::move(pattern))
    , _matchesAll(_pattern == "*.*" || _pattern == "*") {}

bool WildcardPattern::Matches(std::string_view name) const {
    if (_matchesAll) {
        return true;
    }
    const std::string_view pattern = _pattern;
    if (MatchesText(pattern, name)) {
        return true;
    }
    // Windows reads a name without a dot as ending in an empty extension.
    return pattern.size() > 1 && pattern.back() == '.' &&
           name.find('.') == std::string_view::npos &&
           MatchesText(pattern.substr(0, pattern.size() - 1), name);
}

// Keeps just the latest star to fall back to: on a mismatch that star takes one more character and
// matching resumes after it. "a*bc" on "abbc" fails at the second "b", lets the star take the
// first, then matches "bc".
bool WildcardPattern::MatchesText(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up; leftover stars match nothing.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace quillmere::robocopy
