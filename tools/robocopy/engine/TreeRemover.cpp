/*
 * Removes a folder tree with an explicit stack instead of recursion: each Level is one folder on
 * the path from the top to the folder being emptied. Remove pushes a level when it meets a
 * subfolder and pops it when its entries are used up, then deletes the folder from its holder. The
 * first error stops further deletion, and the same loop then just unwinds, closing descriptors. A
 * kept mark travels from a level to its holder, so folders above something that stays are left
 * alone.
 */
#include "engine/TreeRemover.h"

#include "engine/DirectoryReader.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace quillmere::robocopy {

namespace {

// Folders of the descent kept open; above them a finished folder reopens its parent by "..".
constexpr std::size_t openLevels = 8;

// One folder of the descent. Its entries are listed in full on entry, so deletions do not disturb
// the iteration, and next is the first one not yet handled.
struct Level {
    std::string name;
    // It is -1 while the folder is closed to save descriptors; device and inode then tell whether
    // the folder reached through ".." is still this one.
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<DirectoryEntry> entries;
    std::size_t next = 0;
    // Something below stays, so this folder stays too.
    bool kept = false;
};

enum class Found { Folder, Protected, MountPoint };

// Levels "a" and "b" with name "c" give "a/b/c"; the first level is the name passed to Remove, so
// the path starts below the parent.
std::string PathOf(const std::vector<Level>& levels, const std::string& name) {
    std::string path;
    for (const auto& level : levels) {
        path += level.name + "/";
    }
    return path + name;
}

} // namespace

TreeRemover::TreeRemover(ProtectedFunction isProtected)
    : _isProtected(std::move(isProtected)) {}

int TreeRemover::Remove(int parentFd, const std::string& name, std::string& mountPoint) const {
    mountPoint.clear();
    struct stat parentInfo {};
    if (::fstat(parentFd, &parentInfo) != 0) {
        return errno;
    }
    // Opens and lists one folder, unless it must stay.
    const auto enter = [this](int dirFd, dev_t dirDevice, const std::string& child, Level& level,
                              Found& found) {
        // O_NOFOLLOW makes the open fail on a symbolic link, so a folder swapped for a link after
        // the listing is not entered.
        const int fd =
            ::openat(dirFd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        struct statx info {};
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        const dev_t device = makedev(info.stx_dev_major, info.stx_dev_minor);
        // A bind mount of the same file system keeps the device: the mount-root attribute
        // tells, where the kernel reports it.
        const bool mountRoot = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
                                   ? (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0
                                   : device != dirDevice;
        // A folder that is both a mount point and protected counts as a mount point, so it is
        // reported through mountPoint.
        found = mountRoot                                            ? Found::MountPoint
                : _isProtected && _isProtected(device, info.stx_ino) ? Found::Protected
                                                                     : Found::Folder;
        if (found != Found::Folder) {
            ::close(fd);
            return 0;
        }
        level = Level{child, fd, device, static_cast<ino_t>(info.stx_ino), {}, 0, false};
        const int error = DirectoryReader::Read(fd, level.entries);
        if (error != 0) {
            ::close(fd);
            level.fd = -1;
        }
        return error;
    };

    std::vector<Level> levels(1);
    Found found = Found::Folder;
    int error = enter(parentFd, parentInfo.st_dev, name, levels.front(), found);
    // A protected top folder is a success with nothing deleted.
    if (error != 0 || found == Found::Protected) {
        return error;
    }
    if (found == Found::MountPoint) {
        mountPoint = name;
        return EXDEV;
    }
    while (!levels.empty()) {
        Level& current = levels.back();
        if (error == 0 && current.next < current.entries.size()) {
            const DirectoryEntry& entry = current.entries[current.next++];
            unsigned char type = entry.type;
            if (type == DT_UNKNOWN) {
                struct stat child {};
                if (::fstatat(current.fd, entry.name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
                    error = errno;
                    continue;
                }
                // Everything but a folder is deleted the same way, so DT_REG stands for links,
                // sockets and the like too.
                type = S_ISDIR(child.st_mode) ? DT_DIR : DT_REG;
            }
            if (type != DT_DIR) {
                if (_isProtected && _isProtected(current.device, entry.inode)) {
                    current.kept = true;
                } else if (::unlinkat(current.fd, entry.name.c_str(), 0) != 0 && errno != ENOENT) {
                    error = errno;
                }
                continue;
            }
            Level child;
            error = enter(current.fd, current.device, entry.name, child, found);
            if (error == 0 && found != Found::Folder) {
                current.kept = true;
                if (found == Found::MountPoint && mountPoint.empty()) {
                    mountPoint = PathOf(levels, entry.name);
                }
            } else if (error == 0) {
                // With 8 levels on the stack the first is closed before the ninth is pushed; with
                // 9, the second, and so on.
                if (levels.size() >= openLevels) {
                    Level& far = levels[levels.size() - openLevels];
                    ::close(far.fd);
                    far.fd = -1;
                }
                // Pushing may move the vector's storage, so current and entry must not be used
                // after it; the next turn takes them afresh.
                levels.push_back(std::move(child));
            }
            continue;
        }
        // Emptied (or given up): close it and delete it from its parent.
        Level done = std::move(current);
        levels.pop_back();
        // The caller's parentFd is borrowed: it is used here but not closed.
        int holderFd = levels.empty() ? parentFd : levels.back().fd;
        if (holderFd < 0 && error == 0) {
            // Reopened through the child, and checked: it must still be the folder left.
            holderFd = ::openat(done.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat info {};
            if (holderFd < 0 || ::fstat(holderFd, &info) != 0 ||
                info.st_ino != levels.back().inode || info.st_dev != levels.back().device) {
                error = holderFd < 0 ? errno : ENOENT;
                if (holderFd >= 0) {
                    ::close(holderFd);
                }
                holderFd = -1;
            }
            levels.back().fd = holderFd;
        }
        if (done.fd >= 0) {
            ::close(done.fd);
        }
        if (done.kept) {
            if (!levels.empty()) {
                levels.back().kept = true;
            }
            continue;
        }
        if (error == 0 && ::unlinkat(holderFd, done.name.c_str(), AT_REMOVEDIR) != 0 &&
            errno != ENOENT) {
            error = errno;
        }
    }
    // A real error outranks a mount point; protected entries alone leave the result 0.
    return error == 0 && !mountPoint.empty() ? EXDEV : error;
}

} // namespace quillmere::robocopy
