#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quillmere::robocopy::test {

// Runs a real program with an argument list and collects its standard output.
class ProgramRunner {
public:
    struct Result {
        int exitCode = -1;
        std::string output;
    };

    static Result Run(const std::string& program, const std::vector<std::string>& arguments);
    // Starts without waiting; the output goes to the given file.
    static pid_t Start(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& outputFile);
    // Waits for a started program; -signal when a signal ended it.
    static int Wait(pid_t pid);
    // The engine under test.
    static std::string Robocopy();
    static Result RunRobocopy(const std::vector<std::string>& arguments);
};

} // namespace quillmere::robocopy::test
