#pragma once

#include <string>
#include <string_view>

namespace quillmere::robocopy {

// A Windows-style name pattern: "*" and "?" wildcards, ASCII letters compared without case,
// "*.*" matching every name, with or without a dot, and a pattern ending in "." (such as "*.")
// also matching names without any extension.
class WildcardPattern {
public:
    explicit WildcardPattern(std::string pattern);

    bool Matches(std::string_view name) const;
    const std::string& Text() const { return _pattern; }

private:
    static bool MatchesText(std::string_view pattern, std::string_view name);

    std::string _pattern;
    bool _matchesAll = false;
};

} // namespace quillmere::robocopy
