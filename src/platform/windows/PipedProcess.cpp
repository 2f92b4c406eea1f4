#include "platform/PipedProcess.h"

#include "platform/ProcessTree.h"

#include <QDir>
#include <string>
#include <windows.h>

using namespace Qt::StringLiterals;

struct PipedProcess::Native {
    HANDLE process = nullptr;
    DWORD processId = 0;
    HANDLE output = nullptr;
};

namespace {

void Close(HANDLE& handle) {
    if (handle != nullptr) {
        ::CloseHandle(handle);
        handle = nullptr;
    }
}

QString LastError() {
    return qt_error_string(static_cast<int>(::GetLastError()));
}

// The job every started program belongs to. Only the app holds its handle and never closes it:
// the system closes it when the app ends, however it ends, and then ends every program in it.
struct AppJob {
    HANDLE handle = nullptr;
    // Why the job could not be made, when the handle is null.
    DWORD error = ERROR_SUCCESS;
};

const AppJob& TheAppJob() {
    static const AppJob job = [] {
        AppJob made;
        made.handle = ::CreateJobObjectW(nullptr, nullptr);
        if (made.handle == nullptr) {
            made.error = ::GetLastError();
            return made;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(made.handle, JobObjectExtendedLimitInformation, &limits,
                                       sizeof(limits))) {
            made.error = ::GetLastError();
            ::CloseHandle(made.handle);
            made.handle = nullptr;
        }
        return made;
    }();
    return job;
}

} // namespace

PipedProcess::PipedProcess()
    : _native(std::make_unique<Native>()) {}

PipedProcess::~PipedProcess() {
    if (_native->process != nullptr) {
        ::TerminateProcess(_native->process, 1);
        ::WaitForSingleObject(_native->process, INFINITE);
    }
    Close(_native->process);
    Close(_native->output);
}

// The command line is passed on as it stands, after the program's name, quoted since a folder
// may hold spaces (a name cannot hold quotes); no console window is opened. The program starts
// suspended and runs only once it is in the app's job, so nothing it starts escapes the job.
Result<> PipedProcess::Start(const QString& program, const QString& commandLine) {
    const AppJob& job = TheAppJob();
    if (job.handle == nullptr) {
        return Failure{qt_error_string(static_cast<int>(job.error))};
    }
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof(inheritable);
    inheritable.bInheritHandle = TRUE;
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) {
        return Failure{LastError()};
    }
    // Only the program's end of the pipe is inherited.
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::wstring line =
        QString(u'"' + QDir::toNativeSeparators(program) + u"\" "_s + commandLine).toStdWString();
    const BOOL created = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW |
                                              CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                          nullptr, nullptr, &startup, &started);
    const QString failure = created ? QString() : LastError();
    ::CloseHandle(write);
    if (!created) {
        ::CloseHandle(read);
        return Failure{failure};
    }
    // A program that could outlive the app, or that cannot be resumed, is not run at all.
    if (!::AssignProcessToJobObject(job.handle, started.hProcess) ||
        ::ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
        const QString notRun = LastError();
        ::TerminateProcess(started.hProcess, 1);
        ::WaitForSingleObject(started.hProcess, INFINITE);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        ::CloseHandle(read);
        return Failure{notRun};
    }
    ::CloseHandle(started.hThread);
    _native->process = started.hProcess;
    _native->processId = started.dwProcessId;
    _native->output = read;
    return {};
}

qint64 PipedProcess::ProcessId() const {
    return _native->processId;
}

// robocopy.exe starts no programs of its own, so the pipe ends with it.
qsizetype PipedProcess::Read(char* buffer, qsizetype size) {
    DWORD read = 0;
    if (_native->output != nullptr &&
        ::ReadFile(_native->output, buffer, static_cast<DWORD>(size), &read, nullptr) && read > 0) {
        return read;
    }
    Close(_native->output);
    return 0;
}

void PipedProcess::WaitForExit() {
    ::WaitForSingleObject(_native->process, INFINITE);
}

// A console program started without a console gets no polite request to end, so the grace does
// not apply.
void PipedProcess::Terminate(std::chrono::milliseconds) {
    ProcessTree::Kill(_native->processId);
}

Result<int> PipedProcess::Collect() {
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(_native->process, &code);
    const QString failure = known ? QString() : LastError();
    Close(_native->process);
    if (!known) {
        return Failure{failure};
    }
    return static_cast<int>(code);
}
