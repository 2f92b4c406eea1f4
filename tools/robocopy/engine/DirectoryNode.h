#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace quillmere::robocopy {

// One source folder of the walk and its destination counterpart. It lives while any of its
// work (listing, file batches, subfolders) is pending, so that its times and mode are set
// only after everything below it is written.
struct DirectoryNode {
    std::shared_ptr<DirectoryNode> parent;
    std::string sourcePath;
    std::string destinationPath;
    std::string relativePath;
    int level = 1;
    struct statx sourceInfo {};
    bool destinationExisted = false;

    // Work not yet finished: the listing itself plus each batch and subfolder it started.
    std::atomic<int> pending{1};

    std::mutex createMutex;
    bool destinationReady = false;
    bool creationFailed = false;

    bool IsDescendantOf(dev_t device, ino_t inode) const;
};

} // namespace quillmere::robocopy
