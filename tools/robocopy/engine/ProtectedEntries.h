#pragma once

#include <set>
#include <shared_mutex>
#include <sys/types.h>
#include <utility>

namespace quillmere::robocopy {

// What a run must never delete or replace in the destination, known by device and inode: the
// source root with every folder above it (a destination that holds the source), the files the
// run writes itself (its log) with the folders above them, and what the source reaches through
// a followed link (added while the walk reads the source). Safe to use from every worker.
class ProtectedEntries {
public:
    // Adds the open folder and each folder above it; the descriptor stays the caller's.
    void AddFolderAndAncestors(int folderFd);
    void AddFile(int fileFd);
    void Add(dev_t device, ino_t inode);
    bool Contains(dev_t device, ino_t inode) const;

private:
    mutable std::shared_mutex _mutex;
    std::set<std::pair<dev_t, ino_t>> _identities;
};

} // namespace quillmere::robocopy
