#include "platform/PipedProcess.h"

#include "common/WindowsCommandLine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Qt::StringLiterals;

struct PipedProcess::Native {
    pid_t pid = 0;
    // Until collected: the program may still run or is a zombie holding its id.
    bool isCollected = true;
    int output = -1;
    // Readable once the program has ended; -1 where the system has no process descriptors, and
    // then the output is read to its end.
    int exit = -1;
    bool hasExited = false;
    // Once the program has ended: what was in the pipe then and has not been read yet.
    qsizetype leftAtExit = 0;
};

namespace {

constexpr int PipeSize = 1 << 20;

void Close(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Restartable calls: a signal handled by the app must not end a read or a wait.
template <typename Call>
auto Retried(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

qsizetype BytesInPipe(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// The arguments as the program reads them, each with its storage and a terminating null.
class ArgumentVector {
public:
    ArgumentVector(const QString& program, const QString& commandLine)
        : _strings(quillmere::SplitWindowsCommandLine(commandLine.toStdString())) {
        _strings.insert(_strings.begin(), program.toStdString());
        for (std::string& argument : _strings) {
            _pointers.push_back(argument.data());
        }
        _pointers.push_back(nullptr);
    }

    char* const* Data() const { return _pointers.data(); }

private:
    std::vector<std::string> _strings;
    std::vector<char*> _pointers;
};

// posix_spawn's attributes and file actions, released however Start ends.
class SpawnSettings {
public:
    explicit SpawnSettings(int outputPipe) {
        ::posix_spawn_file_actions_init(&_actions);
        ::posix_spawnattr_init(&_attributes);
        // dup2 leaves the copy without close-on-exec: the pipe is the program's only copy.
        _error = ::posix_spawn_file_actions_adddup2(&_actions, outputPipe, STDOUT_FILENO);
        sigset_t none;
        sigemptyset(&none);
        // SIGPIPE may be ignored in the app; the program gets the usual end of a broken pipe.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (_error == 0) {
            _error = ::posix_spawnattr_setflags(&_attributes, POSIX_SPAWN_SETPGROUP |
                                                                  POSIX_SPAWN_SETSIGMASK |
                                                                  POSIX_SPAWN_SETSIGDEF);
        }
        if (_error == 0) {
            _error = ::posix_spawnattr_setpgroup(&_attributes, 0);
        }
        if (_error == 0) {
            _error = ::posix_spawnattr_setsigmask(&_attributes, &none);
        }
        if (_error == 0) {
            _error = ::posix_spawnattr_setsigdefault(&_attributes, &defaults);
        }
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        ::posix_spawnattr_destroy(&_attributes);
        ::posix_spawn_file_actions_destroy(&_actions);
    }

    int Error() const { return _error; }
    const posix_spawn_file_actions_t* Actions() const { return &_actions; }
    const posix_spawnattr_t* Attributes() const { return &_attributes; }

private:
    posix_spawn_file_actions_t _actions;
    posix_spawnattr_t _attributes;
    int _error = 0;
};

QString SignalFailure(int signalNumber) {
    const char* description = ::sigdescr_np(signalNumber);
    return (description != nullptr ? QString::fromUtf8(description) : u"Signal"_s) %
           u" (signal "_s % QString::number(signalNumber) % u')';
}

} // namespace

PipedProcess::PipedProcess()
    : _native(std::make_unique<Native>()) {}

PipedProcess::~PipedProcess() {
    if (!_native->isCollected) {
        ::kill(-_native->pid, SIGKILL);
        int status = 0;
        Retried([&] { return ::waitpid(_native->pid, &status, 0); });
    }
    Close(_native->output);
    Close(_native->exit);
}

QString PipedProcess::Start(const QString& program, const QString& commandLine) {
    const ArgumentVector arguments(program, commandLine);
    std::array<int, 2> pipe{-1, -1};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
        return qt_error_string(errno);
    }
    // Room for a flood of output, so that neither side is woken for every 64 KiB; where the
    // system allows less, the pipe keeps its default size.
    ::fcntl(pipe[0], F_SETPIPE_SZ, PipeSize);
    int error = 0;
    pid_t pid = 0;
    {
        const SpawnSettings settings(pipe[1]);
        error = settings.Error();
        if (error == 0) {
            error = ::posix_spawnp(&pid, arguments.Data()[0], settings.Actions(),
                                   settings.Attributes(), arguments.Data(), environ);
        }
    }
    Close(pipe[1]);
    if (error != 0) {
        Close(pipe[0]);
        return qt_error_string(error);
    }
    _native->pid = pid;
    _native->isCollected = false;
    _native->output = pipe[0];
    // glibc's own declaration lacks C linkage for C++ in this release.
    _native->exit = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return {};
}

qint64 PipedProcess::ProcessId() const {
    return _native->pid;
}

qsizetype PipedProcess::Read(char* buffer, qsizetype size) {
    Native& native = *_native;
    while (native.output >= 0) {
        if (!native.hasExited) {
            std::array<pollfd, 2> watched{{{.fd = native.output, .events = POLLIN, .revents = 0},
                                           {.fd = native.exit, .events = POLLIN, .revents = 0}}};
            const nfds_t count = native.exit >= 0 ? 2 : 1;
            if (Retried([&] { return ::poll(watched.data(), count, -1); }) < 0) {
                break;
            }
            // Once the program has ended, all it wrote is in the pipe: that much is read, and a
            // process it started that keeps the pipe open, or goes on writing, does not hold
            // the reader.
            if (watched[1].revents != 0) {
                native.hasExited = true;
                native.leftAtExit = BytesInPipe(native.output);
            }
        }
        if (native.hasExited) {
            if (native.leftAtExit == 0) {
                break;
            }
            size = std::min(size, native.leftAtExit);
        }
        const ssize_t read =
            Retried([&] { return ::read(native.output, buffer, static_cast<size_t>(size)); });
        if (read > 0) {
            if (native.hasExited) {
                native.leftAtExit -= read;
            }
            return read;
        }
        // 0 is the end of the output; a failing pipe has nothing more to give either.
        break;
    }
    Close(native.output);
    return 0;
}

void PipedProcess::WaitForExit() {
    siginfo_t info{};
    Retried([&] { return ::waitid(P_PID, _native->pid, &info, WEXITED | WNOWAIT); });
}

PipedProcess::Exit PipedProcess::Collect() {
    int status = 0;
    const pid_t collected = Retried([&] { return ::waitpid(_native->pid, &status, 0); });
    const int error = errno;
    _native->isCollected = true;
    Close(_native->exit);
    if (collected < 0) {
        return Exit{.ExitCode = -1, .Failure = qt_error_string(error)};
    }
    if (WIFSIGNALED(status)) {
        return Exit{.ExitCode = -1, .Failure = SignalFailure(WTERMSIG(status))};
    }
    return Exit{.ExitCode = WEXITSTATUS(status), .Failure = {}};
}
