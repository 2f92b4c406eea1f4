#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quillmere::robocopy::test {

// Everything a copy must reproduce of a folder tree, keyed by relative path: kind, mode
// bits, contents (or link target) and last-write times in nanoseconds.
class TreeSnapshot {
public:
    struct Entry {
        char kind = '?';
        unsigned mode = 0;
        std::string content;
        std::int64_t writeTime = 0;
    };

    // directoryTimes: whether folder times take part in a comparison.
    static TreeSnapshot Take(const std::string& root, bool directoryTimes);
    // Empty when equal; otherwise a readable list of the differences.
    std::string DifferencesTo(const TreeSnapshot& other) const;
    const std::map<std::string, Entry>& Entries() const { return _entries; }

private:
    void Add(const std::string& root, const std::string& relative, bool directoryTimes);

    std::map<std::string, Entry> _entries;
};

} // namespace quillmere::robocopy::test
