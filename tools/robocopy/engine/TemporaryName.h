#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::robocopy {

// Names of the files being written: ".~robocopy-<pid>-<sequence>.tmp" in the destination
// folder, renamed over the real name only when complete. The process id tells a later run
// whether the writer is gone, so that it removes only its own kind's stale leftovers.
class TemporaryName {
public:
    static std::string Make(std::uint64_t sequence);
    static bool IsTemporary(std::string_view name);
    // True for a temporary whose writing process no longer exists.
    static bool IsStale(std::string_view name);
};

} // namespace quillmere::robocopy
