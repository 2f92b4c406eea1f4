#pragma once

#include <string>
#include <vector>

namespace quillmere {
// Splits one command-line string into arguments by the Windows rules.
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);
} // namespace quillmere
