#include "support/PathFacts.h"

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
    return info.st_mode & 07777;
}

} // namespace quillmere::robocopy::test
