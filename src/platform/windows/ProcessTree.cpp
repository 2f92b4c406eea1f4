#include "platform/ProcessTree.h"

#include <QProcess>
#include <vector>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

namespace {

// Every descendant of `root`, parents before their children.
std::vector<DWORD> Descendants(DWORD root) {
    std::vector<DWORD> found{root};
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        entries.push_back(entry);
    }
    ::CloseHandle(snapshot);
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const PROCESSENTRY32W& candidate : entries) {
            if (candidate.th32ParentProcessID == found[i] && candidate.th32ProcessID != root) {
                found.push_back(candidate.th32ProcessID);
            }
        }
    }
    return found;
}

} // namespace

void ProcessTree::StartInNewGroup(QProcess& process) {
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
}

// A console program started without a console gets no polite request to end on Windows: the
// tree is ended at once.
void ProcessTree::RequestEnd(qint64 processId) {
    Kill(processId);
}

// Parents first, so that none starts new children.
void ProcessTree::Kill(qint64 processId) {
    if (processId <= 0) {
        return;
    }
    for (const DWORD id : Descendants(static_cast<DWORD>(processId))) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (process != nullptr) {
            ::TerminateProcess(process, 1);
            ::CloseHandle(process);
        }
    }
}
