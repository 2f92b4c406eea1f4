/*
 * Holds a named mutex whose existence, not its ownership, decides who comes first, so TryAcquire
 * never waits. Release must run on the acquiring thread, which owns the mutex.
 */
#include "platform/InstanceLock.h"

#include <windows.h>

InstanceLock::InstanceLock(QString mutexName)
    : _mutexName(std::move(mutexName)) {}

InstanceLock::~InstanceLock() {
    Release();
}

bool InstanceLock::TryAcquire() {
    if (_isHeld) {
        return true;
    }
    const HANDLE mutex =
        ::CreateMutexW(nullptr, TRUE, reinterpret_cast<const wchar_t*>(_mutexName.utf16()));
    // A null handle with access denied means the mutex exists and belongs to another user.
    if (mutex == nullptr) {
        return false;
    }
    // An existing mutex still yields a valid handle; keeping it open would keep the name taken
    // after its holder ends.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    _handle = reinterpret_cast<qintptr>(mutex);
    _isHeld = true;
    return true;
}

void InstanceLock::Release() {
    if (!_isHeld) {
        return;
    }
    const auto mutex = reinterpret_cast<HANDLE>(_handle);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    _handle = -1;
    _isHeld = false;
}
