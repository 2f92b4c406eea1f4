#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace quillmere::robocopy {

// Names of the files being written. A file is written unnamed where the file system allows
// it; when it must wait under a name of its own before taking its real one, that name is
// made from the file itself: ".~robocopy-<pid>-<inode>-<birth seconds>.<nanoseconds>.tmp". A
// file so named is certainly one the engine wrote, since no other file has that inode and
// birth time, and a copy of it has others. Where the file system cannot write unnamed files
// or keeps no birth time, the name is ".~robocopy-<pid>-<sequence>.tmp", which proves nothing:
// a later run treats it like any other file.
class TemporaryName {
public:
    static std::string Make(std::uint64_t sequence);
    // The name made from the file itself; empty when the file system keeps no birth time.
    static std::string ForFile(const struct statx& file);
    // A file left by a run that ended without renaming it: its name is the one ForFile gives
    // it, it has no other name, and its writer is no longer running. Such a file holds a
    // complete copy that was never published, and may be deleted.
    static bool IsLeftover(const std::string& name, const struct statx& file);
    // Cheap test before IsLeftover: the name has the form of a temporary at all.
    static bool LooksLikeOne(const std::string& name);
    // Deletes the folder's entry of that name when it is a leftover; true when it did.
    static bool RemoveIfLeftover(int folderFd, const std::string& name);
};

} // namespace quillmere::robocopy
