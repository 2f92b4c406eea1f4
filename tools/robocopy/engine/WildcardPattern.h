#pragma once

#include <string>
#include <string_view>

namespace quillmere::robocopy {

// A Windows-style name pattern: "*" and "?" wildcards, ASCII letters compared without case,
// and "*.*" matching every name, with or without a dot.
class WildcardPattern {
public:
    explicit WildcardPattern(std::string pattern);

    bool Matches(std::string_view name) const;
    const std::string& Text() const { return _pattern; }

private:
    std::string _pattern;
    bool _matchesAll = false;
};

} // namespace quillmere::robocopy
