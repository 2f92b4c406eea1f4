#pragma once

class QString;

// The Hidden and System attributes that Windows keeps on a folder; other systems have none.
class FolderAttributes {
public:
    // Clears both attributes of the folder at `path` itself, not of its contents, keeping every
    // other attribute. An empty path, a missing folder or a failure leaves everything as it was.
    static void RemoveHiddenSystem(const QString& path);
};
