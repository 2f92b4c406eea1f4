#pragma once

#include <random>
#include <string>

namespace quillmere::robocopy::test {

// Random folder trees for comparing the engine with a peer: nested and empty folders, files
// of 0 B to a few MiB with nanosecond times and assorted modes, names with blanks, Japanese
// and bytes that are not UTF-8, and optionally links.
class RandomTree {
public:
    explicit RandomTree(std::uint64_t seed);

    void BuildSource(const std::string& root, bool withLinks);
    // Turns a copy of the source into a destination that needs work: missing, extra, older,
    // newer, changed and same-looking files; with mismatches, file/folder swaps too.
    void MutateDestination(const std::string& root, bool withMismatches);
    // A folder name the source uses (when it has folders), for exclusion tests.
    std::string SomeDirectoryName() const;

private:
    void BuildDirectory(const std::string& path, int depth, bool withLinks);
    std::string PickName(std::vector<std::string>& used);
    std::string RandomContent(std::size_t size);
    std::size_t RandomSize();
    std::int64_t RandomTime();
    // A shift of a changed file's time, in nanoseconds.
    std::int64_t OlderOrNewerBy();
    int Chance(int percent);

    std::mt19937_64 _random;
    std::vector<std::string> _directoryNames;
};

} // namespace quillmere::robocopy::test
