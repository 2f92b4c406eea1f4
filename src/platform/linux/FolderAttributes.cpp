#include "platform/FolderAttributes.h"

// A dot-named folder is hidden by its name, which a copy must keep.
void FolderAttributes::RemoveHiddenSystem(const QString&) {}
