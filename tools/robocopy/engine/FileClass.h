#pragma once

namespace quillmere::robocopy {

// How a source file relates to its destination counterpart.
enum class FileClass { Lonely, Newer, Older, Changed, Same, Tweaked };

} // namespace quillmere::robocopy
