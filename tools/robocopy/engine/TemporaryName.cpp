/*
 * Makes names for temporary files and recognises those an ended process left behind. ForFile
 * builds a name from the process id and the file's own inode and birth time. IsLeftover builds
 * that name again from the file it finds and compares, so the name itself is the proof and no
 * record is kept elsewhere.
 */
#include "engine/TemporaryName.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::robocopy {

namespace {

constexpr std::string_view prefix = ".~robocopy-";
constexpr std::string_view suffix = ".tmp";

// Process 412, inode 77 and birth time 100 s plus 5 ns give ".~robocopy-412-77-100.5.tmp".
// Changing this format means files named the old way are no longer recognised.
std::string NameOf(const std::string& writer, const struct statx& file) {
    std::string name(prefix);
    name += writer;
    name += '-';
    name += std::to_string(file.stx_ino);
    name += '-';
    name += std::to_string(file.stx_btime.tv_sec);
    name += '.';
    name += std::to_string(file.stx_btime.tv_nsec);
    name += suffix;
    return name;
}

const std::string& Writer() {
    static const std::string writer = std::to_string(::getpid());
    return writer;
}

} // namespace

// Unique within the process as long as the caller does not repeat a sequence number. These names
// carry no inode or birth time, so IsLeftover does not accept them.
std::string TemporaryName::Make(std::uint64_t sequence) {
    std::string name(prefix);
    name += Writer();
    name += '-';
    name += std::to_string(sequence);
    name += suffix;
    return name;
}

// Returns an empty string if the file system did not report inode and birth time; callers must
// check for it.
std::string TemporaryName::ForFile(const struct statx& file) {
    if ((file.stx_mask & STATX_BTIME) == 0 || (file.stx_mask & STATX_INO) == 0) {
        return {};
    }
    return NameOf(Writer(), file);
}

bool TemporaryName::LooksLikeOne(const std::string& name) {
    return name.starts_with(prefix) && name.ends_with(suffix);
}

// A copy of a leftover has another inode or birth time, so its name no longer matches. Signal 0
// just tests whether the process exists: ESRCH means it is gone, while any other outcome keeps the
// file.
bool TemporaryName::IsLeftover(const std::string& name, const struct statx& file) {
    if (!LooksLikeOne(name) || !S_ISREG(file.stx_mode) || file.stx_nlink != 1 ||
        (file.stx_mask & STATX_BTIME) == 0) {
        return false;
    }
    const char* begin = name.data() + prefix.size();
    const char* end = name.data() + name.size();
    pid_t writer = 0;
    const auto [after, parsed] = std::from_chars(begin, end, writer);
    if (parsed != std::errc() || writer <= 0 || after == end || *after != '-' ||
        name != NameOf(std::string(begin, after), file)) {
        return false;
    }
    // A run still writing into the same folder owns it. This run lists a folder before it
    // writes there, so a name with its own process id is from an earlier boot.
    return writer == ::getpid() || (::kill(writer, 0) != 0 && errno == ESRCH);
}

bool TemporaryName::RemoveIfLeftover(int folderFd, const std::string& name) {
    struct statx file {};
    // The mask asks for the fields IsLeftover reads. Links are not followed, so a symbolic link is
    // judged as itself and fails the regular-file test. True means the file was really removed.
    return ::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                   STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BTIME, &file) == 0 &&
           IsLeftover(name, file) && ::unlinkat(folderFd, name.c_str(), 0) == 0;
}

} // namespace quillmere::robocopy
