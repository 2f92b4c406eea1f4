#pragma once

#include <string>
#include <vector>

namespace quillmere::robocopy::test {

// What the tests look up about one name, never following a link.

// Whether anything, a dangling link too, has that name.
bool Exists(const std::string& path);
// The permission bits with set-id and sticky; throws when the name cannot be looked up.
unsigned Mode(const std::string& path);
// The engine's temporaries (".~robocopy-…") anywhere below `root`.
std::vector<std::string> Temporaries(const std::string& root);

} // namespace quillmere::robocopy::test
