/*
 * Owns a uniquely named folder for the lifetime of an object and offers static helpers that work
 * on any path. Fixtures use them to write files and to set or read times as one count of
 * nanoseconds. A helper that changes something throws on failure, while ReadFile and WriteTime
 * answer with an empty string and -1.
 */
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace quillmere::robocopy::test {

TemporaryFolder::TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/robocopy-test-XXXXXX";
    // Replaces the X characters inside the string itself, which is why pattern is not const and
    // becomes the path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    _path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Read-only folders in fixtures must not keep their contents from being removed.
    for (auto it = std::filesystem::recursive_directory_iterator(_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because chmod follows them and would change a folder outside this
        // one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    ::chmod(_path.c_str(), 0700);
    // Takes an error code because an exception leaving a destructor would end the test program.
    std::filesystem::remove_all(_path, ignored);
}

void TemporaryFolder::WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void TemporaryFolder::MakeDirectory(const std::string& path) {
    std::filesystem::create_directories(path);
}

std::string TemporaryFolder::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void TemporaryFolder::SetTime(const std::string& path, std::int64_t nanoseconds) {
    const struct timespec time {
        // 1600000000500000000 splits into 1600000000 s and 500000000 ns. The value must not be
        // negative, as the remainder would then be an invalid nanosecond part.
        static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)
    };
    const struct timespec times[2] = {time, time};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set time of " + path);
    }
}

std::int64_t TemporaryFolder::WriteTime(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace quillmere::robocopy::test
