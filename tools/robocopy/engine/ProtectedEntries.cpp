#include "engine/ProtectedEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::robocopy {

void ProtectedEntries::AddFolderAndAncestors(int folderFd) {
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
        struct stat info {};
        // The file system's root is its own parent: the walk ends where nothing new is added.
        if (::fstat(fd, &info) != 0 || !_identities.emplace(info.st_dev, info.st_ino).second) {
            ::close(fd);
            return;
        }
        const int parentFd = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parentFd;
    }
}

void ProtectedEntries::AddFile(int fileFd) {
    struct stat info {};
    if (::fstat(fileFd, &info) == 0) {
        _identities.emplace(info.st_dev, info.st_ino);
    }
}

bool ProtectedEntries::Contains(dev_t device, ino_t inode) const {
    return _identities.contains({device, inode});
}

} // namespace quillmere::robocopy
