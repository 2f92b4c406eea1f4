/*
 * Flushes Qt's own buffer first, because fsync covers only data the kernel already has.
 */
#include "platform/FileSync.h"

#include <QFileDevice>
#include <unistd.h>

bool FileSync::ToDisk(QFileDevice& file) {
    return file.flush() && ::fsync(file.handle()) == 0;
}
