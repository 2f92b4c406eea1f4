#pragma once

#include "common/Result.h"
#include "engine/Options.h"

#include <functional>
#include <string>
#include <vector>

namespace quillmere::robocopy {

// Why a command line was refused: one argument, a missing folder, or neither when help was
// asked for ("/?").
struct Refusal {
    // 1-based position of the refused argument, 0 when the refusal is not about one argument.
    int invalidPosition = 0;
    std::string invalidArgument;
    std::string error;
};

// The options of an accepted command line, or why it was refused.
using ParseResult = Result<Options, Refusal>;

// Turns the argument list into options. Switches are case-insensitive. Because Linux paths
// also start with "/", an argument that is not a known switch counts as a path when it holds
// a second "/" or names an existing entry; otherwise it is an invalid parameter.
class ArgumentParser {
public:
    using ExistsFunction = std::function<bool(const std::string&)>;

    static ParseResult Parse(const std::vector<std::string>& arguments,
                             const ExistsFunction& exists);

private:
    enum class SwitchResult { Accepted, Invalid, NotASwitch };
    static SwitchResult ApplySwitch(const std::string& argument, Options& options);
    static bool ApplyCopyFlags(const std::string& letters, CopyFlags& flags, bool directory);
};

} // namespace quillmere::robocopy
