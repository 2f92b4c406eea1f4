/*
 * Clears the hidden and system attributes of an existing folder and keeps the others; files and
 * missing paths stay untouched.
 */
#include "platform/FolderAttributes.h"

#include <QString>
#include <windows.h>

void FolderAttributes::RemoveHiddenSystem(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const auto* name = reinterpret_cast<const wchar_t*>(path.utf16());
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return;
    }
    // For example, 0x16 (directory, system, hidden) becomes 0x10.
    const DWORD cleared = attributes & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (cleared != attributes) {
        SetFileAttributesW(name, cleared);
    }
}
