/*
 * Sends finished blocks of text to the console, to a log file, or to both. Write takes the lock
 * once per block and passes the block to WriteAll for each open target, going through ToUtf16
 * first if the log was opened that way. Until OpenLog succeeds, the log descriptor stays -1 and
 * the log is skipped.
 */
#include "engine/OutputSink.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::robocopy {

OutputSink::OutputSink(int consoleFd, bool toConsole)
    : _consoleFd(consoleFd)
    , _toConsole(toConsole) {}

// Closes the log but not the console descriptor, which the sink merely borrows.
OutputSink::~OutputSink() {
    if (_logFd >= 0) {
        ::close(_logFd);
    }
}

// Sets the log fields without taking the lock, so call it once, before other threads write. On
// failure the fields stay as they were.
int OutputSink::OpenLog(const std::string& path, bool append, bool utf16) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        return errno;
    }
    _logFd = fd;
    _logUtf16 = utf16;
    struct stat info {};
    // The byte order mark goes only into an empty file; appending to an existing log must not put
    // a second one in the middle. FF FE announces little-endian, the order ToUtf16 produces.
    if (utf16 && ::fstat(fd, &info) == 0 && info.st_size == 0) {
        WriteAll(fd, std::string_view("\xFF\xFE", 2));
    }
    return 0;
}

void OutputSink::Write(std::string_view block) {
    if (block.empty()) {
        return;
    }
    // Held across both targets, so console and log receive the blocks in the same order.
    std::lock_guard lock(_mutex);
    if (_toConsole) {
        WriteAll(_consoleFd, block);
    }
    if (_logFd >= 0 && _logUtf16) {
        WriteAll(_logFd, ToUtf16(block));
    } else if (_logFd >= 0) {
        WriteAll(_logFd, block);
    }
}

void OutputSink::WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A closed console or a full log disk must not stop the copy itself.
            return;
        }
        // A write may take just part of the data; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Each block is converted on its own, so a character must not be split between two blocks. A byte
// that starts no complete sequence becomes U+FFFD and the scan moves on by one. E2 82 AC gives
// 0x20AC, stored as AC 20.
std::string OutputSink::ToUtf16(std::string_view utf8) {
    std::string result;
    // Two output bytes per input byte is the upper bound, reached by ASCII.
    result.reserve(utf8.size() * 2);
    auto put = [&result](unsigned unit) {
        result.push_back(static_cast<char>(unit & 0xFF));
        result.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        unsigned codePoint = 0xFFFD;
        std::size_t length = 1;
        if (byte < 0x80) {
            codePoint = byte;
        } else if ((byte >> 5) == 0x6 && i + 1 < utf8.size()) {
            codePoint = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((byte >> 4) == 0xE && i + 2 < utf8.size()) {
            codePoint = ((byte & 0x0Fu) << 12) |
                        ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            length = 3;
        } else if ((byte >> 3) == 0x1E && i + 3 < utf8.size()) {
            codePoint = ((byte & 0x07u) << 18) |
                        ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
                        ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
            length = 4;
        }
        // Values beyond 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // splits into D83D and DE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            put(0xD800 + (codePoint >> 10));
            put(0xDC00 + (codePoint & 0x3FF));
        } else {
            put(codePoint);
        }
        i += length;
    }
    return result;
}

} // namespace quillmere::robocopy
