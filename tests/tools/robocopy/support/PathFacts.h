#pragma once

#include <string>

namespace quillmere::robocopy::test {

// What the tests look up about one name, never following a link.

// Whether anything, a dangling link too, has that name.
bool Exists(const std::string& path);
// The permission bits with set-id and sticky; throws when the name cannot be looked up.
unsigned Mode(const std::string& path);

} // namespace quillmere::robocopy::test
