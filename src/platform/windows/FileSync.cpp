/*
 * Empties Qt's buffer first, then makes Windows write out its own; false if either step fails.
 */
#include "platform/FileSync.h"

#include <QFileDevice>
#include <io.h>
#include <windows.h>

bool FileSync::ToDisk(QFileDevice& file) {
    if (!file.flush()) {
        return false;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}
