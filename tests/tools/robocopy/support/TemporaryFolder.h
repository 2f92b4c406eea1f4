#pragma once

#include <cstdint>
#include <string>

namespace quillmere::robocopy::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return _path; }
    std::string operator/(const std::string& relative) const { return _path + "/" + relative; }

    // Helpers for building fixtures: parents are created as needed.
    static void WriteFile(const std::string& path, const std::string& content);
    static void MakeDirectory(const std::string& path);
    static std::string ReadFile(const std::string& path);
    // Sets the last-write time (and access time) in nanoseconds since the epoch, not
    // following a link.
    static void SetTime(const std::string& path, std::int64_t nanoseconds);
    static std::int64_t WriteTime(const std::string& path);

private:
    std::string _path;
};

} // namespace quillmere::robocopy::test
