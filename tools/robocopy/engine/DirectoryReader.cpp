/*
 * Lists a directory by calling getdents64 until it returns zero bytes and appending an entry for
 * each record in the buffer.
 */
#include "engine/DirectoryReader.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmere::robocopy {

namespace {

// Mirrors the kernel's record layout; the name runs on past its one declared character up to a
// terminating zero.
struct LinuxDirent64 {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short recordLength;
    unsigned char type;
    char name[1];
};

constexpr std::size_t bufferSize = 256 * 1024;

} // namespace

int DirectoryReader::Read(int directoryFd, std::vector<DirectoryEntry>& entries) {
    // Kept per thread, so repeated listings reuse the allocation without any locking.
    thread_local std::unique_ptr<char[]> buffer(new char[bufferSize]);
    for (;;) {
        const long read = ::syscall(SYS_getdents64, directoryFd, buffer.get(), bufferSize);
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Entries appended by earlier rounds stay in the vector on failure.
            return errno;
        }
        if (read == 0) {
            return 0;
        }
        long offset = 0;
        while (offset < read) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.get() + offset);
            // Records vary in length; advancing before the dot check lets continue move on.
            offset += entry->recordLength;
            const char* name = entry->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            entries.push_back(DirectoryEntry{std::string(name), entry->type, entry->inode});
        }
    }
}

} // namespace quillmere::robocopy
