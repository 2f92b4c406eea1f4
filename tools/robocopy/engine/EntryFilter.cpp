/*
 * Decides which files and folders take part in a run, by name, path, size and time. The
 * constructor turns the option texts into patterns, rules and absolute cutoff times once, and the
 * const query methods only compare against them. Name checks need no file information, while the
 * limits work on an existing statx result. Include patterns see just the file name; exclude rules
 * may also see a relative or absolute path.
 */
#include "engine/EntryFilter.h"

#include <charconv>
#include <filesystem>

namespace quillmere::robocopy {

namespace {

// Stops at one character so that the root "/" survives.
std::string StripTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// "." and ".." and doubled separators resolved without touching the disk.
std::string Normalised(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    return StripTrailingSlashes(std::filesystem::path(path).lexically_normal().string());
}

std::string AbsoluteNormalised(const std::string& path) {
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute(path, ignored);
    return Normalised(absolute.empty() ? path : absolute.string());
}

} // namespace

EntryFilter::EntryFilter(const Options& options, std::time_t now)
    : _sourceRoot(AbsoluteNormalised(options.source))
    , _excludeFiles(MakeRules(options.excludeFiles))
    , _excludeDirs(MakeRules(options.excludeDirs))
    , _maxSize(options.maxSize)
    , _minSize(options.minSize)
    , _oldestWrite(Cutoff(options.maxAge, now))
    , _newestWrite(Cutoff(options.minAge, now))
    , _oldestAccess(Cutoff(options.maxLastAccess, now))
    , _newestAccess(Cutoff(options.minLastAccess, now)) {
    for (const auto& pattern : options.includePatterns) {
        _includes.emplace_back(pattern);
    }
}

// The cleaned text decides what a rule is compared with: "build/" becomes "build" and matches
// names, "./out/tmp" becomes "out/tmp" and matches relative paths, and "/data/x" matches absolute
// ones. Cleaning must come first, or the trailing slash would turn "build/" into a path rule.
std::vector<EntryFilter::Rule> EntryFilter::MakeRules(const std::vector<std::string>& texts) {
    std::vector<Rule> rules;
    for (const auto& text : texts) {
        const std::string cleaned = Normalised(text);
        const bool isPath = cleaned.find('/') != std::string::npos;
        rules.push_back(
            Rule{WildcardPattern(cleaned), isPath, !cleaned.empty() && cleaned[0] == '/'});
    }
    return rules;
}

bool EntryFilter::AnyMatches(const std::vector<Rule>& rules, std::string_view name,
                             std::string_view relativePath) const {
    std::string absolute;
    for (const auto& rule : rules) {
        // Built at most once per call, and only if an absolute rule is reached. A source root of
        // "/" gets no second slash, since a leading "//" would not match a normalised rule.
        if (rule.isAbsolute && absolute.empty()) {
            absolute = _sourceRoot == "/" ? "/" : _sourceRoot + "/";
            absolute += relativePath;
        }
        const std::string_view subject =
            !rule.isPath ? name : (rule.isAbsolute ? std::string_view(absolute) : relativePath);
        if (rule.pattern.Matches(subject)) {
            return true;
        }
    }
    return false;
}

// n below 1900 counts days back from now; larger values are a YYYYMMDD date (local midnight).
std::optional<std::int64_t> EntryFilter::Cutoff(const std::optional<std::string>& value,
                                                std::time_t now) {
    if (!value) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    std::from_chars(value->data(), value->data() + value->size(), number);
    // A value of 30 gives now minus 2,592,000 seconds. 20240315 splits into year 2024, month 3 and
    // day 15, stored as 124, 2 and 15 because tm counts years from 1900 and months from zero.
    if (number < 1900) {
        return static_cast<std::int64_t>(now) - number * 86400;
    }
    std::tm date{};
    date.tm_year = static_cast<int>(number / 10000) - 1900;
    date.tm_mon = static_cast<int>((number / 100) % 100) - 1;
    date.tm_mday = static_cast<int>(number % 100);
    // Lets mktime work out whether daylight saving time applies on that date.
    date.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&date));
}

bool EntryFilter::IsFileSelected(std::string_view name, std::string_view relativePath) const {
    // Without include patterns each name passes this step; an exclude rule still overrides a
    // matching include.
    if (!_includes.empty()) {
        bool included = false;
        for (const auto& pattern : _includes) {
            if (pattern.Matches(name)) {
                included = true;
                break;
            }
        }
        if (!included) {
            return false;
        }
    }
    return !AnyMatches(_excludeFiles, name, relativePath);
}

// The comparisons are strict, so a file exactly at a limit passes. Times are compared in whole
// seconds, ignoring the nanoseconds.
bool EntryFilter::IsWithinLimits(const struct statx& file) const {
    if (_maxSize && file.stx_size > *_maxSize) {
        return false;
    }
    if (_minSize && file.stx_size < *_minSize) {
        return false;
    }
    const std::int64_t written = file.stx_mtime.tv_sec;
    const std::int64_t accessed = file.stx_atime.tv_sec;
    if (_oldestWrite && written < *_oldestWrite) {
        return false;
    }
    if (_newestWrite && written > *_newestWrite) {
        return false;
    }
    if (_oldestAccess && accessed < *_oldestAccess) {
        return false;
    }
    if (_newestAccess && accessed > *_newestAccess) {
        return false;
    }
    return true;
}

// Include patterns are not consulted, so a folder whose name matches none of them can still be
// entered for the files inside.
bool EntryFilter::IsDirectoryExcluded(std::string_view name, std::string_view relativePath) const {
    return AnyMatches(_excludeDirs, name, relativePath);
}

} // namespace quillmere::robocopy
