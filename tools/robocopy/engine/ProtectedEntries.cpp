/*
 * Keeps a set of device and inode pairs, so an entry is recognised under whatever path it is
 * reached. The adding methods lock the set exclusively, while Contains takes a shared lock and
 * lets lookups run side by side.
 */
#include "engine/ProtectedEntries.h"

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::robocopy {

void ProtectedEntries::AddFolderAndAncestors(int folderFd) {
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return;
        }
        bool added = false;
        {
            std::unique_lock lock(_mutex);
            added = _identities.emplace(info.st_dev, info.st_ino).second;
        }
        // The file system's root is its own parent: the walk ends where nothing new is added.
        if (!added) {
            ::close(fd);
            return;
        }
        // The parent is opened relative to the current folder, so this must come before that
        // descriptor is closed.
        const int parentFd = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parentFd;
    }
}

// If the file's identity can't be read, nothing is added and the caller isn't told.
void ProtectedEntries::AddFile(int fileFd) {
    struct stat info {};
    if (::fstat(fileFd, &info) == 0) {
        Add(info.st_dev, info.st_ino);
    }
}

void ProtectedEntries::Add(dev_t device, ino_t inode) {
    std::unique_lock lock(_mutex);
    _identities.emplace(device, inode);
}

bool ProtectedEntries::Contains(dev_t device, ino_t inode) const {
    std::shared_lock lock(_mutex);
    return _identities.contains({device, inode});
}

} // namespace quillmere::robocopy
