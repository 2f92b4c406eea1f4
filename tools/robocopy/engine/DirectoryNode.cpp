#include "engine/DirectoryNode.h"

#include <sys/sysmacros.h>

namespace quillmere::robocopy {

bool DirectoryNode::IsDescendantOf(dev_t device, ino_t inode) const {
    for (const DirectoryNode* node = this; node != nullptr; node = node->parent.get()) {
        if (makedev(node->sourceInfo.stx_dev_major, node->sourceInfo.stx_dev_minor) == device &&
            node->sourceInfo.stx_ino == inode) {
            return true;
        }
    }
    return false;
}

} // namespace quillmere::robocopy
