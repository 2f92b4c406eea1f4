/*
 * Supplies the executable's file name, which carries no extension on Linux.
 */
#include "platform/InstallLayout.h"

QString InstallLayout::ExecutableFileName() {
    return QStringLiteral("quillmere");
}
