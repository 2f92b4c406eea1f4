/*
 * Starts programs with fork and execvp, without a shell, so arguments need no quoting. Run reads
 * the child's output through a pipe until it ends and then calls Wait; Start returns at once and
 * leaves it to the caller to pass the process id to Wait. In both, a program that cannot be
 * executed shows up as exit code 127.
 */
#include "support/ProgramRunner.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::robocopy::test {

namespace {

// The pointers refer into the given strings, which must outlive the result. Both callers build it
// before fork, so the child allocates nothing.
std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

// ROBOCOPY_PROGRAM in the environment points a long soak at a frozen copy of the program.
std::string ProgramRunner::Robocopy() {
    const char* chosen = std::getenv("ROBOCOPY_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : ROBOCOPY_PROGRAM;
}

ProgramRunner::Result ProgramRunner::RunRobocopy(const std::vector<std::string>& arguments) {
    return Run(Robocopy(), arguments);
}

ProgramRunner::Result ProgramRunner::Run(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copy that dup2 puts
    // on standard output does not inherit the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    auto argv = MakeArgv(program, arguments);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Result result;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    // Waiting comes after the pipe is drained, since a child with more output than the pipe holds
    // would block and not exit.
    result.exitCode = Wait(pid);
    return result;
}

// Standard error stays the caller's here, whereas Run discards it.
pid_t ProgramRunner::Start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputFile) {
    auto argv = MakeArgv(program, arguments);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int ProgramRunner::Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFSIGNALED(status)) {
        // A program killed by SIGKILL, signal 9, gives -9, which no regular exit code can equal.
        return -WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace quillmere::robocopy::test
