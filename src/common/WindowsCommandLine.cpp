#include "common/WindowsCommandLine.h"

namespace quillmere {
std::vector<std::string> SplitWindowsCommandLine(const std::string&) { return {}; }
} // namespace quillmere
