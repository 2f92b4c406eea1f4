/*
 * Looks names up with lstat, so a link is judged as itself, and searches a tree for temporaries by
 * their file name prefix.
 */
#include "support/PathFacts.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace quillmere::robocopy::test {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

unsigned Mode(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot look up " + path);
    }
    // Drops the file type bits: 0100644 becomes 0644.
    return info.st_mode & 07777;
}

// The iterator does not descend into linked folders, and it throws when root does not exist.
std::vector<std::string> Temporaries(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(".~robocopy-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

} // namespace quillmere::robocopy::test
