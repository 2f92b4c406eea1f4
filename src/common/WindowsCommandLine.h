#pragma once

#include <string>
#include <vector>

namespace quillmere {
// Splits one command-line string into arguments by the Windows rules.
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);

// A program and its arguments: the first argument by the same rules, and the text after it as
// written, without the blanks between.
struct WindowsProgramLine {
    std::string program;
    std::string arguments;
};
WindowsProgramLine SplitWindowsProgramLine(const std::string& commandLine);

// The text that, put between two double quotes, SplitWindowsCommandLine reads back as exactly
// `argument`: each quote is escaped, and backslashes are doubled where they come before a quote
// or the closing one. Backslashes elsewhere stay single, so Windows paths read as typed.
std::string EscapeWindowsArgument(const std::string& argument);

// `argument` escaped and between double quotes: one argument, whatever it holds.
std::string QuoteWindowsArgument(const std::string& argument);
} // namespace quillmere
