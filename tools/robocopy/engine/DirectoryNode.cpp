/*
 * Hands out counted descriptors for the two sides of a folder, opening them on demand and closing
 * both when the count drops to zero. Acquire returns the descriptor already kept, or calls Open,
 * optionally compares identities, and stores the result through Adopt. The node's mutex guards
 * both descriptors and one count shared by the two sides, so a successful Acquire or Adopt needs
 * exactly one matching Release.
 */
#include "engine/DirectoryNode.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quillmere::robocopy {

DirectoryNode::~DirectoryNode() {
    CloseFolders();
}

// Starts at the node itself, so a folder counts as its own descendant. Comparing device and inode
// also recognises an ancestor met again under a different name.
bool DirectoryNode::IsDescendantOf(dev_t device, ino_t inode) const {
    for (const DirectoryNode* node = this; node != nullptr; node = node->parent.get()) {
        if (makedev(node->sourceInfo.stx_dev_major, node->sourceInfo.stx_dev_minor) == device &&
            node->sourceInfo.stx_ino == inode) {
            return true;
        }
    }
    return false;
}

int DirectoryNode::Acquire(Side side, bool verify) {
    {
        // The lock ends before the folder is opened, so two threads may open it at once; Adopt
        // then settles which descriptor stays.
        std::lock_guard lock(_folderMutex);
        if (const int fd = side == Side::Source ? sourceFd : destinationFd; fd >= 0) {
            ++_users;
            return fd;
        }
    }
    const int fd = Open(side);
    if (fd < 0 || !verify) {
        return fd < 0 ? fd : Adopt(side, fd);
    }
    struct stat info {};
    const std::pair<dev_t, ino_t> expected =
        side == Side::Source
            ? std::pair<dev_t, ino_t>{makedev(sourceInfo.stx_dev_major, sourceInfo.stx_dev_minor),
                                      sourceInfo.stx_ino}
            : destinationIdentity;
    // The opened descriptor is compared, not the path, since the name could be rebound between a
    // check and the open. A failed fstat counts as a mismatch too.
    if (::fstat(fd, &info) != 0 || std::pair{info.st_dev, info.st_ino} != expected) {
        ::close(fd);
        // Replaced since it was met: the folder the walk knew is gone.
        return -ENOENT;
    }
    return Adopt(side, fd);
}

int DirectoryNode::Open(Side side) const {
    const bool source = side == Side::Source;
    if (!parent) {
        const int fd = ::open((source ? sourcePath : destinationPath).c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }
    // Below the destination root no link is ever entered.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (source ? 0 : O_NOFOLLOW);
    DirectoryNode* base = parent.get();
    int baseFd = -1;
    for (; base != nullptr; base = base->parent.get()) {
        // Reading the descriptor and adding the use happen under one lock; otherwise another
        // thread's last Release could close it before openat runs.
        std::lock_guard lock(base->_folderMutex);
        baseFd = source ? base->sourceFd : base->destinationFd;
        if (baseFd >= 0) {
            ++base->_users;
            break;
        }
    }
    if (base == nullptr) {
        return -EBADF;
    }
    if (base == parent.get()) {
        const int fd = ::openat(baseFd, name.c_str(), flags);
        // Saved first because Release may close descriptors and overwrite errno.
        const int error = errno;
        base->Release();
        return fd >= 0 ? fd : -error;
    }
    // The folders between the open ancestor and this one, nearest first.
    std::vector<const DirectoryNode*> path{this};
    for (const DirectoryNode* node = parent.get(); node != base; node = node->parent.get()) {
        path.push_back(node);
    }
    int fd = baseFd;
    int error = 0;
    // With a open and b/c/d closed below it, path holds d, c, b and is walked backwards: b from a,
    // c from b, d from c. Intermediate descriptors are closed along the way, but baseFd belongs to
    // the ancestor.
    for (auto next = path.rbegin(); next != path.rend() && error == 0; ++next) {
        const int opened = ::openat(fd, (*next)->name.c_str(), flags);
        error = opened < 0 ? errno : 0;
        if (fd != baseFd) {
            ::close(fd);
        }
        fd = opened;
    }
    base->Release();
    return error == 0 ? fd : -error;
}

int DirectoryNode::Adopt(Side side, int fd) {
    std::lock_guard lock(_folderMutex);
    int& kept = side == Side::Source ? sourceFd : destinationFd;
    if (kept >= 0) {
        ::close(fd);
    } else {
        kept = fd;
    }
    ++_users;
    return kept;
}

void DirectoryNode::Release() {
    std::lock_guard lock(_folderMutex);
    if (--_users == 0) {
        CloseFolders();
    }
}

// Takes no lock: Release already holds the mutex when it calls this. The -1 values make the next
// Acquire reopen the folder.
void DirectoryNode::CloseFolders() {
    if (sourceFd >= 0) {
        ::close(sourceFd);
        sourceFd = -1;
    }
    if (destinationFd >= 0) {
        ::close(destinationFd);
        destinationFd = -1;
    }
}

} // namespace quillmere::robocopy
