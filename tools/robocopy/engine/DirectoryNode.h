#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace quillmere::robocopy {

// One source folder of the walk and its destination counterpart. It lives while any of its
// work (listing, file batches, subfolders) is pending, so that its times and mode are set
// only after everything below it is written. Its folders are reached through descriptors,
// each opened relative to the parent's, so the depth of a tree is not limited by the length
// of a path.
struct DirectoryNode {
    DirectoryNode() = default;
    DirectoryNode(const DirectoryNode&) = delete;
    DirectoryNode& operator=(const DirectoryNode&) = delete;
    ~DirectoryNode();

    std::shared_ptr<DirectoryNode> parent;
    // The entry name in the parent folders; paths are for the output only.
    std::string name;
    std::string sourcePath;
    std::string destinationPath;
    std::string relativePath;
    int level = 1;
    struct statx sourceInfo {};
    bool destinationExisted = false;
    // Some of the source listing could not be read here or above: its destination keeps
    // everything, and a folder whose own scan failed passes no mode or times on.
    bool purgeWithheld = false;
    bool scanFailed = false;

    // Work not yet finished: the listing itself plus each batch and subfolder it started.
    std::atomic<int> pending{1};

    int sourceFd = -1;
    // Set once under createMutex: the destination folder exists and was checked.
    std::mutex createMutex;
    int destinationFd = -1;
    bool creationFailed = false;

    bool IsDescendantOf(dev_t device, ino_t inode) const;
    void CloseFolders();
};

} // namespace quillmere::robocopy
