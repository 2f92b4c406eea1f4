#pragma once

#include "engine/Options.h"
#include "engine/WildcardPattern.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quillmere::robocopy {

// Which files and folders take part: include filespecs, /XF and /XD (a bare name or wildcard
// matches at any depth; an entry with a "/" matches the whole path, absolute or below the
// source), and the size and age limits. Absolute entries and the source root are compared in
// one form: absolute and lexically normalised, whatever the current folder.
class EntryFilter {
public:
    EntryFilter(const Options& options, std::time_t now);

    // Name and path rules for a file; relativePath is below the source root.
    bool IsFileSelected(std::string_view name, std::string_view relativePath) const;
    bool IsWithinLimits(const struct statx& file) const;
    bool IsDirectoryExcluded(std::string_view name, std::string_view relativePath) const;

private:
    struct Rule {
        WildcardPattern pattern;
        bool isPath;
        bool isAbsolute;
    };
    static std::vector<Rule> MakeRules(const std::vector<std::string>& texts);
    bool AnyMatches(const std::vector<Rule>& rules, std::string_view name,
                    std::string_view relativePath) const;
    static std::optional<std::int64_t> Cutoff(const std::optional<std::string>& value,
                                              std::time_t now);

    std::string _sourceRoot;
    std::vector<WildcardPattern> _includes;
    std::vector<Rule> _excludeFiles;
    std::vector<Rule> _excludeDirs;
    std::optional<std::uint64_t> _maxSize;
    std::optional<std::uint64_t> _minSize;
    std::optional<std::int64_t> _oldestWrite;
    std::optional<std::int64_t> _newestWrite;
    std::optional<std::int64_t> _oldestAccess;
    std::optional<std::int64_t> _newestAccess;
};

} // namespace quillmere::robocopy
