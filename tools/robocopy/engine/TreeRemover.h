#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace quillmere::robocopy {

// Deletes a destination folder with everything below it, through descriptors and never
// through a link: a link inside is removed itself. What must stay is left with the folders
// that hold it: an entry the guard protects (one that holds the source, or that the source
// reaches) and a mount point, since a purge never enters another file system. However deep
// the tree, it keeps only a few folders open.
class TreeRemover {
public:
    using ProtectedFunction = std::function<bool(dev_t, ino_t)>;

    explicit TreeRemover(ProtectedFunction isProtected);

    // Returns 0, the errno of the first failure, or EXDEV when everything else is gone but a
    // mount point stays; mountPoint then holds its path relative to the parent folder.
    int Remove(int parentFd, const std::string& name, std::string& mountPoint) const;

private:
    ProtectedFunction _isProtected;
};

} // namespace quillmere::robocopy
