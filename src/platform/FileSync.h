#pragma once

class QFileDevice;

// Pushes what was written to an open file through the operating system's caches to the disk.
class FileSync {
public:
    // Flushes Qt's buffer, then the system's; false when either fails.
    static bool ToDisk(QFileDevice& file);
};
