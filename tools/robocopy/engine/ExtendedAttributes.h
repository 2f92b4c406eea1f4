#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillmere::robocopy {

// Copies the extended attributes of one file or folder to another: user attributes, POSIX
// ACLs (access and, on folders, default), file capabilities. Set after the owner (a change of
// owner clears a capability) and before the mode (an ACL sets the group bits, which the mode
// then confirms).
class ExtendedAttributes {
public:
    struct Failure {
        int error = 0;
        std::string name;
    };

    // The attributes of one file or folder as read, and the first failure to read them.
    struct Values {
        // Every name listed, also those whose value could not be read (kept on the copy).
        std::vector<std::string> names;
        std::vector<std::pair<std::string, std::vector<char>>> entries;
        Failure failure;
    };

    // Gives `to` exactly the attributes of `from`: values that differ are written, attributes
    // `from` lacks are removed (apart from labels the system assigns). Every attribute is
    // tried; the first failure is returned (error 0 when everything was copied).
    static Failure Copy(int from, int to);
    // Copy in two steps, for a source that may be gone when its copy is finished.
    static Values Read(int from);
    static Failure Write(const Values& values, int to);
};

} // namespace quillmere::robocopy
