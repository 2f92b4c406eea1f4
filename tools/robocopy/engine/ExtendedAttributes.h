#pragma once

#include <string>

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

    // Gives `to` exactly the attributes of `from`: values that differ are written, attributes
    // `from` lacks are removed (apart from labels the system assigns). Every attribute is
    // tried; the first failure is returned (error 0 when everything was copied).
    static Failure Copy(int from, int to);
};

} // namespace quillmere::robocopy
