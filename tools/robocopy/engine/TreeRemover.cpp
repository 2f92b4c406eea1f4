#include "engine/TreeRemover.h"

#include "engine/DirectoryReader.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere::robocopy {

TreeRemover::TreeRemover(ProtectedFunction isProtected)
    : _isProtected(std::move(isProtected)) {}

int TreeRemover::Remove(int parentFd, const std::string& name) const {
    bool kept = false;
    return RemoveInside(parentFd, name, kept);
}

int TreeRemover::RemoveInside(int parentFd, const std::string& name, bool& kept) const {
    const int fd =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (_isProtected && _isProtected(info.st_dev, info.st_ino)) {
        ::close(fd);
        kept = true;
        return 0;
    }
    std::vector<DirectoryEntry> entries;
    int error = DirectoryReader::Read(fd, entries);
    for (const auto& entry : entries) {
        if (error != 0) {
            break;
        }
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat child {};
            if (::fstatat(fd, entry.name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
                error = errno;
                break;
            }
            type = S_ISDIR(child.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) {
            error = RemoveInside(fd, entry.name, kept);
        } else if (::unlinkat(fd, entry.name.c_str(), 0) != 0 && errno != ENOENT) {
            error = errno;
        }
    }
    ::close(fd);
    if (error == 0 && !kept && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 &&
        errno != ENOENT) {
        error = errno;
    }
    return error;
}

} // namespace quillmere::robocopy
