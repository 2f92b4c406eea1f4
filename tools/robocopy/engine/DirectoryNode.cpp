#include "engine/DirectoryNode.h"

#include <sys/sysmacros.h>
#include <unistd.h>

namespace quillmere::robocopy {

DirectoryNode::~DirectoryNode() {
    CloseFolders();
}

bool DirectoryNode::IsDescendantOf(dev_t device, ino_t inode) const {
    for (const DirectoryNode* node = this; node != nullptr; node = node->parent.get()) {
        if (makedev(node->sourceInfo.stx_dev_major, node->sourceInfo.stx_dev_minor) == device &&
            node->sourceInfo.stx_ino == inode) {
            return true;
        }
    }
    return false;
}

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
