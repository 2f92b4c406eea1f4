#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace quillmere::robocopy {

// Deletes a destination folder with everything below it, through descriptors and never
// through a link: a link inside is removed itself. A folder the guard protects (one that
// holds the source) is left with its ancestors.
class TreeRemover {
public:
    using ProtectedFunction = std::function<bool(dev_t, ino_t)>;

    explicit TreeRemover(ProtectedFunction isProtected);

    // Returns 0 or the errno of the first failure.
    int Remove(int parentFd, const std::string& name) const;

private:
    int RemoveInside(int parentFd, const std::string& name, bool& kept) const;

    ProtectedFunction _isProtected;
};

} // namespace quillmere::robocopy
