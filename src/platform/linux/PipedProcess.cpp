#include "platform/PipedProcess.h"

#include "common/WindowsCommandLine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the end of a program is checked where the system has no process descriptors.
constexpr std::chrono::milliseconds ExitCheckInterval(20);

} // namespace

struct PipedProcess::Native {
    pid_t pid = 0;
    // Until collected: the program may still run or is a zombie holding its id.
    bool isCollected = true;
    int output = -1;
    // Readable once the program has ended; -1 where the system has no process descriptors, and
    // then the output is read to its end.
    int exit = -1;
    // Written by Terminate to wake the reading or waiting thread, which then heeds the grace.
    int wake = -1;
    bool hasExited = false;
    // Once the program has ended: what was in the pipe then and has not been read yet.
    qsizetype leftAtExit = 0;

    // A requested end: when the group is to be killed, and whether it has been.
    std::mutex endMutex;
    std::optional<SteadyClock::time_point> killAt;
    bool isKilled = false;

    // Milliseconds until the group is due to be killed, for poll: -1 when no kill is pending.
    int TimeToKill();
    // Kills the group when a requested end is due (`now`: also before its grace has passed).
    void KillIfDue(bool now = false);
    // Polls `watched` (at most two) until one of them is ready, killing the group on the way
    // when the grace of a requested end runs out. Returns the number that are ready, or -1 when
    // polling fails.
    int Poll(std::span<pollfd> watched);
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

// Every file the program may be, in the order execvp tries them: the name itself when it holds
// a slash, else the name in each folder of PATH (an empty entry is the working folder).
std::vector<std::string> ProgramCandidates(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr ? variable : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = path.find(':', begin);
        const std::string folder = path.substr(begin, end - begin);
        candidates.push_back(folder.empty() ? program : folder + '/' + program);
        if (end == std::string::npos) {
            return candidates;
        }
        begin = end + 1;
    }
}

// What the child needs between fork and exec, prepared by the parent: the child of a threaded
// process may only make async-signal-safe calls, so it neither allocates nor searches.
struct ChildSetup {
    char* const* arguments = nullptr;
    std::vector<const char*> candidates;
    int output = -1;
    // Written with the errno of a failed start; closed by a successful exec.
    int report = -1;
    pid_t parent = 0;
};

[[noreturn]] void FailChild(int report, int error) {
    [[maybe_unused]] const auto written = ::write(report, &error, sizeof(error));
    ::_exit(127);
}

[[noreturn]] void RunChild(const ChildSetup& setup) {
    // The app's handlers must not run in this copy of it (one writes to the app's own signal
    // pipe), and SIGPIPE may be ignored in the app: the program gets the usual defaults.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 &&
            (signalNumber == SIGPIPE ||
             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))) {
            ::sigaction(signalNumber, &defaultAction, nullptr);
        }
    }
    if (::setpgid(0, 0) != 0) {
        FailChild(setup.report, errno);
    }
    // The pipe may already be standard output (the app's was closed); dup2 then leaves its
    // close-on-exec flag, which must go.
    const int redirected = setup.output == STDOUT_FILENO ? ::fcntl(STDOUT_FILENO, F_SETFD, 0)
                                                         : ::dup2(setup.output, STDOUT_FILENO);
    if (redirected < 0) {
        FailChild(setup.report, errno);
    }
    // The program ends with the app, however the app ends: SIGTERM lets it clean up after
    // itself (the copy engine removes its temporaries). The app may have ended before this.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        FailChild(setup.report, errno);
    }
    if (::getppid() != setup.parent) {
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // As execvp: a file that may not be run is passed over for a later one, and reported
    // only when none is found.
    int error = ENOENT;
    bool wasDenied = false;
    for (const char* candidate : setup.candidates) {
        ::execve(candidate, setup.arguments, environ);
        error = errno;
        if (error == EACCES) {
            wasDenied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
                   error != ETIMEDOUT) {
            FailChild(setup.report, error);
        }
    }
    FailChild(setup.report, wasDenied ? EACCES : error);
}

// The one thread that starts programs. A parent-death signal follows the thread that started
// the child, not the app, so this thread lives as long as the app: it never ends.
class StarterThread {
public:
    static void Run(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        std::future<void> done = task.get_future();
        Instance().Post(std::move(task));
        done.get();
    }

private:
    StarterThread() {
        std::thread([this] { Serve(); }).detach();
    }

    static StarterThread& Instance() {
        // Never destroyed: its thread still waits for work while the app ends.
        static auto* instance = new StarterThread;
        return *instance;
    }

    void Post(std::packaged_task<void()> task) {
        {
            std::lock_guard lock(_mutex);
            _tasks.push_back(std::move(task));
        }
        _wake.notify_one();
    }

    [[noreturn]] void Serve() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return !_tasks.empty(); });
                task = std::move(_tasks.front());
                _tasks.pop_front();
            }
            task();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::packaged_task<void()>> _tasks;
};

// Starts the child from the calling thread and returns its process id, or the errno of the
// failure as a negative number.
pid_t StartChild(const ChildSetup& setup) {
    // No signal is handled between fork and the child's reset of the handlers.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        RunChild(setup);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        return -forkError;
    }
    return pid;
}

QString DescribeSignal(int signalNumber) {
    const char* description = ::sigdescr_np(signalNumber);
    return (description != nullptr ? QString::fromUtf8(description) : u"Signal"_s) %
           u" (signal "_s % QString::number(signalNumber) % u')';
}

} // namespace

int PipedProcess::Native::TimeToKill() {
    std::lock_guard lock(endMutex);
    if (!killAt || isKilled) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*killAt - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

void PipedProcess::Native::KillIfDue(bool now) {
    std::lock_guard lock(endMutex);
    if (killAt && !isKilled && (now || SteadyClock::now() >= *killAt)) {
        ::kill(-pid, SIGKILL);
        isKilled = true;
    }
}

int PipedProcess::Native::Poll(std::span<pollfd> watched) {
    std::array<pollfd, 3> all{};
    std::copy(watched.begin(), watched.end(), all.begin());
    pollfd& woken = all[watched.size()];
    woken = {.fd = wake, .events = POLLIN, .revents = 0};
    const auto count = static_cast<nfds_t>(watched.size() + 1);
    for (;;) {
        const int ready = Retried([&] { return ::poll(all.data(), count, TimeToKill()); });
        if (ready < 0) {
            return -1;
        }
        KillIfDue();
        if (woken.revents != 0) {
            eventfd_t ignored = 0;
            ::eventfd_read(wake, &ignored);
        }
        int watchedReady = 0;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            watched[i].revents = all[i].revents;
            watchedReady += all[i].revents != 0 ? 1 : 0;
        }
        if (watchedReady > 0) {
            return watchedReady;
        }
    }
}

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
    Close(_native->wake);
}

Result<> PipedProcess::Start(const QString& program, const QString& commandLine) {
    const ArgumentVector arguments(program, commandLine);
    const std::vector<std::string> candidates = ProgramCandidates(program.toStdString());
    std::array<int, 2> pipe{-1, -1};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
        return Failure{qt_error_string(errno)};
    }
    std::array<int, 2> report{-1, -1};
    if (::pipe2(report.data(), O_CLOEXEC) != 0) {
        const int error = errno;
        Close(pipe[0]);
        Close(pipe[1]);
        return Failure{qt_error_string(error)};
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        Close(pipe[0]);
        Close(pipe[1]);
        Close(report[0]);
        Close(report[1]);
        return Failure{qt_error_string(error)};
    }
    // Room for a flood of output, so that neither side is woken for every 64 KiB; where the
    // system allows less, the pipe keeps its default size.
    ::fcntl(pipe[0], F_SETPIPE_SZ, PipeSize);
    ChildSetup setup{.arguments = arguments.Data(),
                     .candidates = {},
                     .output = pipe[1],
                     .report = report[1],
                     .parent = ::getpid()};
    for (const std::string& candidate : candidates) {
        setup.candidates.push_back(candidate.c_str());
    }
    pid_t pid = 0;
    StarterThread::Run([&] { pid = StartChild(setup); });
    Close(pipe[1]);
    Close(report[1]);
    int error = 0;
    if (pid < 0) {
        error = -pid;
    } else if (Retried([&] { return ::read(report[0], &error, sizeof(error)); }) <= 0) {
        // The exec closed the report unwritten: the program runs.
        error = 0;
    }
    Close(report[0]);
    if (error != 0) {
        if (pid > 0) {
            int status = 0;
            Retried([&] { return ::waitpid(pid, &status, 0); });
        }
        Close(pipe[0]);
        ::close(wake);
        return Failure{qt_error_string(error)};
    }
    _native->pid = pid;
    _native->wake = wake;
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
            const std::size_t count = native.exit >= 0 ? 2 : 1;
            if (native.Poll(std::span(watched.data(), count)) < 0) {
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
    Native& native = *_native;
    if (native.exit >= 0) {
        std::array<pollfd, 1> exited{{{.fd = native.exit, .events = POLLIN, .revents = 0}}};
        native.Poll(exited);
    } else {
        // Without a descriptor to wait on, the end is checked in turns, so that the grace of a
        // requested end is still heeded.
        for (;;) {
            siginfo_t info{};
            const int checked = Retried(
                [&] { return ::waitid(P_PID, native.pid, &info, WEXITED | WNOWAIT | WNOHANG); });
            if (checked < 0 || info.si_pid != 0) {
                break;
            }
            std::this_thread::sleep_for(ExitCheckInterval);
            native.KillIfDue();
        }
    }
    siginfo_t info{};
    Retried([&] { return ::waitid(P_PID, native.pid, &info, WEXITED | WNOWAIT); });
}

void PipedProcess::Terminate(std::chrono::milliseconds grace) {
    Native& native = *_native;
    if (native.pid <= 0) {
        return;
    }
    {
        std::lock_guard lock(native.endMutex);
        if (native.killAt) {
            return;
        }
        native.killAt = SteadyClock::now() + grace;
    }
    ::kill(-native.pid, SIGTERM);
    ::eventfd_write(native.wake, 1);
}

Result<int> PipedProcess::Collect() {
    // The program has ended on request: what it left of its group goes now, while the group's
    // id is still the program's.
    _native->KillIfDue(true);
    int status = 0;
    const pid_t collected = Retried([&] { return ::waitpid(_native->pid, &status, 0); });
    const int error = errno;
    _native->isCollected = true;
    Close(_native->exit);
    if (collected < 0) {
        return Failure{qt_error_string(error)};
    }
    if (WIFSIGNALED(status)) {
        return Failure{DescribeSignal(WTERMSIG(status))};
    }
    return WEXITSTATUS(status);
}
