#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::robocopy {

// One name of a directory listing with the type the file system reported (DT_* values,
// DT_UNKNOWN when it keeps none) and its inode number.
struct DirectoryEntry {
    std::string name;
    unsigned char type = 0;
    std::uint64_t inode = 0;
};

// Reads a whole directory through an open descriptor with large getdents64 batches.
class DirectoryReader {
public:
    // Returns 0 or the errno of the failure; "." and ".." are left out.
    static int Read(int directoryFd, std::vector<DirectoryEntry>& entries);
};

} // namespace quillmere::robocopy
