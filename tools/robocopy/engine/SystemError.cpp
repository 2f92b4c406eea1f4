/*
 * Translates errno values through a fixed table, with one general entry for the rest.
 */
#include "engine/SystemError.h"

#include <cerrno>
#include <cstring>

namespace quillmere::robocopy {

// Several errno values may share one code, so the result can't be turned back into the errno. On
// Linux ENOTSUP has the same value as EOPNOTSUPP; a separate case for it would not compile.
SystemError SystemError::FromErrno(int error, bool pathMeant) {
    switch (error) {
    case EACCES:
    case EPERM:
        return {5, "Access is denied."};
    case ENOENT:
        // The same errno reads as code 3 for a folder on the way and as code 2 for the file
        // itself.
        return pathMeant ? SystemError{3, "The system cannot find the path specified."}
                         : SystemError{2, "The system cannot find the file specified."};
    case ENOTDIR:
        return {3, "The system cannot find the path specified."};
    case ENOSPC:
    case EDQUOT:
        return {112, "There is not enough space on the disk."};
    case EBUSY:
    case ETXTBSY:
        return {32, "The process cannot access the file because it is being used by another "
                    "process."};
    case EROFS:
        return {19, "The media is write protected."};
    case ENAMETOOLONG:
        return {206, "The filename or extension is too long."};
    case EFBIG:
        return {223, "The file size exceeds the limit allowed and cannot be saved."};
    case EIO:
        return {1117, "The request could not be performed because of an I/O device error."};
    case ENOTEMPTY:
        return {145, "The directory is not empty."};
    case EOPNOTSUPP:
        return {50, "The request is not supported."};
    case EEXIST:
        return {183, "Cannot create a file when that file already exists."};
    default:
        // The system's own text is appended, so the real cause still shows behind the general
        // code.
        return {1359, std::string("An internal error occurred. ") + std::strerror(error)};
    }
}

} // namespace quillmere::robocopy
