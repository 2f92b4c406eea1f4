#include "engine/TemporaryName.h"

#include <unistd.h>

namespace quillmere::robocopy {

std::string TemporaryName::Make(std::uint64_t sequence) {
    static const std::string owner = std::to_string(::getpid());
    std::string name(".~robocopy-");
    name += owner;
    name += '-';
    name += std::to_string(sequence);
    name += ".tmp";
    return name;
}

} // namespace quillmere::robocopy
