#include "support/TestFiles.h"

#include <windows.h>

// Opened with deletion shared, as a reader must be for a save to replace the file meanwhile. A
// QFile shares reading and writing only: a save that moves its new file over this one while it
// is read fails with "access denied", and the store's retry waits on the test's clock.
QByteArray TestFiles::ReadAll(const QString& path) {
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    QByteArray bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        bytes.append(buffer, static_cast<qsizetype>(read));
    }
    ::CloseHandle(file);
    return bytes;
}
