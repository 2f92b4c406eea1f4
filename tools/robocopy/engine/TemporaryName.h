#pragma once

#include <cstdint>
#include <string>

namespace quillmere::robocopy {

// Names of the files being written: ".~robocopy-<pid>-<sequence>.tmp" in the destination
// folder, renamed over the real name only when complete. A name proves nothing about who
// made it, so a later run treats a leftover like any other file: an Extra file, deleted only
// by /PURGE.
class TemporaryName {
public:
    static std::string Make(std::uint64_t sequence);
};

} // namespace quillmere::robocopy
