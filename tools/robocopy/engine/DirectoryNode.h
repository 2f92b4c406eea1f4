#pragma once

#include "engine/ExtendedAttributes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quillmere::robocopy {

// One source folder of the walk and its destination counterpart. It lives while any of its
// work (listing, file batches, subfolders) is pending, so that its times and mode are set
// only after everything below it is written. Its folders are reached through descriptors,
// each opened relative to an open ancestor's, so the depth of a tree is not limited by the
// length of a path. The descriptors are shared by the work that uses them and closed when the
// last use ends: a deep tree does not need one descriptor per level.
struct DirectoryNode {
    enum class Side { Source, Destination };

    // A destination entry to delete once the walk is done.
    struct Extra {
        std::string name;
        bool directory = false;
        dev_t device = 0;
        ino_t inode = 0;
    };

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
    std::vector<Extra> extras;
    // The source folder's extended attributes, read with its listing when the run copies them.
    ExtendedAttributes::Values sourceAttributes;

    // Work not yet finished: the listing itself plus each batch and subfolder it started.
    std::atomic<int> pending{1};
    // The listing and the batches alone: while they run the folders are open.
    std::atomic<int> ownPending{1};
    // Uses the listing took, handed on to whatever ends the node's own work; a pinned node
    // keeps them until it is finalized, so that its subfolders open relative to it.
    int ownUses = 0;
    bool pinned = false;

    // Set once under createMutex: the destination folder exists and was checked.
    std::mutex createMutex;
    bool destinationReady = false;
    bool creationFailed = false;
    std::pair<dev_t, ino_t> destinationIdentity{0, 0};

    // Open while a use is held (read them directly then); -1 otherwise.
    int sourceFd = -1;
    int destinationFd = -1;

    bool IsDescendantOf(dev_t device, ino_t inode) const;
    // The folder's descriptor with one more use. A closed folder is opened by name from the
    // nearest open ancestor; verify then requires it to be the folder met before (its source
    // identity, or the destination identity once checked). A negative errno on failure.
    int Acquire(Side side, bool verify);
    // Opens the folder from the nearest open ancestor without keeping it; the root opens its
    // own paths. A descriptor or a negative errno.
    int Open(Side side) const;
    // Keeps a descriptor just opened, with one use; returns the one kept.
    int Adopt(Side side, int fd);
    void Release();

private:
    void CloseFolders();

    std::mutex _folderMutex;
    int _users = 0;
};

} // namespace quillmere::robocopy
