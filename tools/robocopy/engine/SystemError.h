#pragma once

#include <cstdint>
#include <string>

namespace quillmere::robocopy {

// The Windows error code and English message that stand for an errno value, so that readers
// of the output that know Windows' wording recognise the failure.
struct SystemError {
    std::uint32_t code = 0;
    std::string message;

    // pathMeant: the failing name was a folder on the way, not the file itself (ENOENT then
    // reads "path" instead of "file").
    static SystemError FromErrno(int error, bool pathMeant = false);
};

} // namespace quillmere::robocopy
