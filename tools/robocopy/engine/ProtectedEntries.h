#pragma once

#include <set>
#include <sys/types.h>
#include <utility>

namespace quillmere::robocopy {

// What a run must never delete or replace in the destination, known by device and inode: the
// source root with every folder above it (a destination that holds the source), and the
// files the run writes itself (its log) with the folders above them. Filled before the walk
// starts and only read afterwards.
class ProtectedEntries {
public:
    // Adds the open folder and each folder above it; the descriptor stays the caller's.
    void AddFolderAndAncestors(int folderFd);
    void AddFile(int fileFd);
    bool Contains(dev_t device, ino_t inode) const;

private:
    std::set<std::pair<dev_t, ino_t>> _identities;
};

} // namespace quillmere::robocopy
