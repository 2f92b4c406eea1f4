/*
 * Copies files and symbolic links and finishes folders, working relative to open directory
 * descriptors. For a file, CopyFile opens source and output, CopyData moves the bytes by the
 * cheapest way that works, FinishFile sets the metadata, and then NameUnnamed, Publish or both
 * give it a name. Links and existing entries have no open output, so CopyLink and ApplyMetadata
 * work by name. Calls share two atomics: the counter behind temporary names and what is known
 * about sharing extents. After a deferred CopyFile the caller must pass a non-empty
 * written.temporary to Publish or Discard.
 */
#include "engine/FileCopier.h"

#include "engine/StopSignal.h"
#include "engine/TemporaryName.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere::robocopy {

namespace {

// The most one copy_file_range call is asked for in CopyData, and so the longest stretch between
// two looks at the stop signal there.
constexpr std::uint64_t chunkSize = 64ULL * 1024 * 1024;
constexpr std::uint64_t preallocateFrom = 8ULL * 1024 * 1024;
constexpr std::size_t fallbackBufferSize = 1024 * 1024;
constexpr std::uint64_t smallFile = 64 * 1024;
constexpr int temporaryNameAttempts = 100;

struct timespec ToTimespec(const struct statx_timestamp& time) {
    return {static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
}

// Owns one descriptor and closes it at the end of the scope. A negative number means nothing is
// held, so the result of a failed open can be passed in directly.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    // Two owners would close the same number twice, and the second close could hit a file another
    // thread has just opened.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return _fd; }
    int Close() {
        const int result = ::close(_fd);
        // Given up even when close fails: Linux has released the number by then, and the
        // destructor must not close it again.
        _fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int _fd;
};

// True for errors that mean copy_file_range cannot serve this pair of files, such as two different
// file systems. Errors like ENOSPC or EIO are not in the list: reading and writing would meet them
// too, so they go to the caller.
bool CanFallBack(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF;
}

// Copies from offset up to size through a buffer. Positions are explicit (pread, pwrite), so the
// descriptors' own file offsets neither matter nor move, and a caller can start in the middle of a
// file.
int ReadWriteCopy(int in, int out, std::uint64_t offset, std::uint64_t size,
                  const StopSignal& stop) {
    // One buffer for each thread, kept between calls: parallel copies do not share it, and small
    // files do not pay for an allocation each.
    thread_local std::unique_ptr<char[]> buffer(new char[fallbackBufferSize]);
    while (offset < size) {
        if (stop.IsStopRequested()) {
            return ECANCELED;
        }
        const ssize_t got =
            ::pread(in, buffer.get(), fallbackBufferSize, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // The source has become shorter than size since it was measured. The copy ends there, and
        // that is not an error.
        if (got == 0) {
            return 0;
        }
        // pwrite may take less than it was given. If 1048576 bytes were read and 4096 written, the
        // next round writes the other 1044480 at offset + 4096.
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put =
                ::pwrite(out, buffer.get() + done, static_cast<std::size_t>(got - done),
                         static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += put;
        }
        offset += static_cast<std::uint64_t>(got);
    }
    return 0;
}

// O_TMPFILE refused: the file system has no unnamed files (or the kernel predates them and
// reads the flag as O_DIRECTORY).
bool UnnamedRefused(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

} // namespace

// Keeps a reference to stop, which must outlive the copier.
FileCopier::FileCopier(const StopSignal& stop, mode_t umask, bool isRoot)
    : _stop(stop)
    , _umask(umask)
    , _isRoot(isRoot)
    , _unnamed(isRoot || ::access("/proc/self/fd", X_OK) == 0) {}

std::string FileCopier::NextTemporaryName() {
    // Relaxed order is enough: threads only need different numbers, and the counter guards no
    // other data.
    return TemporaryName::Make(_sequence.fetch_add(1, std::memory_order_relaxed));
}

// Only EEXIST leads to another try; success or any other error ends the loop. When every try
// fails, temporary still holds a name that belongs to someone else, so a caller must not remove
// it.
int FileCopier::CreateTemporary(const std::function<int(const std::string&)>& create,
                                std::string& temporary) {
    int error = EEXIST;
    for (int attempt = 0; attempt < temporaryNameAttempts && error == EEXIST; ++attempt) {
        temporary = NextTemporaryName();
        error = create(temporary);
    }
    return error;
}

int FileCopier::CopySparse(int in, int out, std::uint64_t size) {
    // Gives the copy its full length as one hole, so only data has to be written. With 10 MiB and
    // data from 4 to 5 MiB, the loop goes from 0 to 4, copies up to 5, and the next SEEK_DATA ends
    // it with ENXIO.
    if (::ftruncate(out, static_cast<off_t>(size)) != 0) {
        return errno;
    }
    auto position = static_cast<off_t>(0);
    const auto end = static_cast<off_t>(size);
    while (position < end) {
        if (_stop.IsStopRequested()) {
            return ECANCELED;
        }
        const off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0) {
            // ENXIO: only a hole is left.
            return errno == ENXIO ? 0 : errno;
        }
        // A source that has grown may have its next hole beyond end, hence the limit. A result of
        // -1 is smaller than end and passes through min, so the check below still sees the
        // failure.
        const off_t hole = std::min(::lseek(in, data, SEEK_HOLE), end);
        if (hole < 0) {
            return errno;
        }
        loff_t from = data;
        loff_t to = data;
        while (from < hole) {
            const ssize_t got =
                ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(hole - from), 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && CanFallBack(errno)) {
                // Goes on at from, which earlier successful calls have moved forward, so what they
                // copied is not copied again.
                if (const int error = ReadWriteCopy(in, out, static_cast<std::uint64_t>(from),
                                                    static_cast<std::uint64_t>(hole), _stop);
                    error != 0) {
                    return error;
                }
                break;
            }
            if (got < 0) {
                return errno;
            }
            if (got == 0) {
                break;
            }
        }
        position = hole;
    }
    return 0;
}

int FileCopier::CopyData(int in, int out, const struct statx& source) {
    const std::uint64_t size = source.stx_size;
    if (size == 0) {
        return 0;
    }
    // Sharing extents comes first because it copies no data, whatever the size. Once it has
    // worked, a later failure sends only that file to the slower ways and the state stays Works.
    if (_reflink.load(std::memory_order_relaxed) != Reflink::Fails) {
        if (::ioctl(out, FICLONE, in) == 0) {
            _reflink = Reflink::Works;
            return 0;
        }
        // Tried once: a file system that cannot share extents is not asked again.
        if (_reflink.load(std::memory_order_relaxed) == Reflink::Unknown) {
            _reflink = Reflink::Fails;
        }
    }
    if (size <= smallFile) {
        // One read and one write beat the splice machinery behind copy_file_range on file
        // systems without their own implementation.
        return ReadWriteCopy(in, out, 0, size, _stop);
    }
    // Fewer allocated blocks than the size needs: the file has holes, which a plain copy
    // would fill with zeros.
    if (source.stx_blocks * 512 < size) {
        // stx_blocks counts units of 512 bytes whatever the file system's block size: 2048 blocks
        // are 1 MiB, far below a size of 1 GiB. A compressed file may come here without holes; its
        // data is then simply found as one extent.
        return CopySparse(in, out, size);
    }
    // Reserving space is only a help against fragmentation, so its result is ignored and the copy
    // goes on without it.
    if (size >= preallocateFrom) {
        ::fallocate(out, 0, 0, static_cast<off_t>(size));
    }
    std::uint64_t copied = 0;
    while (copied < size) {
        if (_stop.IsStopRequested()) {
            return ECANCELED;
        }
        // A file of 200 MiB takes at least four calls: three of 64 MiB and one of 8. A call may
        // copy less than asked, so progress is counted by its result.
        const std::uint64_t want = std::min(chunkSize, size - copied);
        const ssize_t got = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Only before the first byte: an error after that is a real failure in the middle of
            // the copy and is returned.
            if (copied == 0 && CanFallBack(errno)) {
                return ReadWriteCopy(in, out, 0, size, _stop);
            }
            return errno;
        }
        if (got == 0) {
            // Some file systems report a size but serve nothing to copy_file_range.
            return copied == 0 ? ReadWriteCopy(in, out, 0, size, _stop) : 0;
        }
        copied += static_cast<std::uint64_t>(got);
    }
    return 0;
}

mode_t FileCopier::FinalMode(const struct statx& source, bool attributes) const {
    // With umask 022 and no attributes, 0666 becomes 0644 and 04755 becomes 0755. With attributes,
    // both stay as they are, set-id bits included.
    return attributes ? (source.stx_mode & 07777) : (source.stx_mode & 0777 & ~_umask);
}

// Owner first (a change of owner clears the set-id bits and a capability), then the extended
// attributes, then the mode, then the times.
int FileCopier::FinishFile(int in, int out, const struct statx& source, const CopyFlags& flags,
                           mode_t created, ExtendedAttributes::Failure& attributes) const {
    const bool ownerChanged = flags.owner && _isRoot;
    if (ownerChanged && ::fchown(out, source.stx_uid, source.stx_gid) != 0) {
        return errno;
    }
    if (flags.security && in >= 0) {
        attributes = ExtendedAttributes::Copy(in, out);
    }
    const mode_t mode = FinalMode(source, flags.attributes);
    // The call is saved when the file was created with its final bits: a source of 0644 under
    // umask 022 needs none, while 0664 was created as 0644 and does. After a change of owner or
    // attributes it is needed even for equal bits, as both can alter the mode.
    if ((created != mode || ownerChanged || flags.security) && ::fchmod(out, mode) != 0) {
        return errno;
    }
    // After the data, since each write sets a new modification time. The values come from the
    // earlier statx, so reading the source has not changed them.
    if (flags.timestamps) {
        const struct timespec times[2] = {ToTimespec(source.stx_atime),
                                          ToTimespec(source.stx_mtime)};
        if (::futimens(out, times) != 0) {
            return errno;
        }
    }
    return 0;
}

// linkat never replaces an existing name, so EEXIST is a result the callers rely on. Without root
// the descriptor is reached through its /proc entry, and AT_SYMLINK_FOLLOW makes the link point to
// the file instead of that entry.
int FileCopier::Link(int fd, int destinationDirFd, const std::string& name) const {
    if (_isRoot) {
        return ::linkat(fd, "", destinationDirFd, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, path.c_str(), destinationDirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

int FileCopier::NameUnnamed(int out, int destinationDirFd, const std::string& destinationName,
                            bool replacing, bool deferred, std::string& temporary) {
    if (!replacing && !deferred) {
        const int error = Link(out, destinationDirFd, destinationName);
        // EEXIST: a file of that name appeared since the listing; it is replaced as before.
        if (error != EEXIST) {
            return error;
        }
    }
    struct statx identity {};
    if (::statx(out, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_BTIME, &identity) ==
        0) {
        temporary = TemporaryName::ForFile(identity);
    }
    if (!temporary.empty()) {
        const int error = Link(out, destinationDirFd, temporary);
        // EEXIST: a user's file carries the very name; an ordinary temporary name will do.
        if (error != EEXIST) {
            if (error != 0) {
                // CopyFile discards whatever name is left here after an error, so a name that was
                // not created must not stay.
                temporary.clear();
            }
            return error;
        }
    }
    const auto link = [&](const std::string& name) { return Link(out, destinationDirFd, name); };
    const int error = CreateTemporary(link, temporary);
    if (error != 0) {
        // After the last EEXIST the name belongs to another file, which CopyFile would otherwise
        // delete.
        temporary.clear();
    }
    return error;
}

int FileCopier::CopyFile(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                         const std::string& destinationName, const struct statx& source,
                         const CopyFlags& flags, bool emptyOnly, bool replacing, bool deferred,
                         Written& written) {
    written = {};
    if (_stop.IsStopRequested()) {
        return ECANCELED;
    }
    // With emptyOnly the source is not opened. The copy then gets no data and no extended
    // attributes, but still its owner, mode and times as the flags ask.
    Descriptor in(emptyOnly ? -1 : ::openat(sourceDirFd, sourceName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!emptyOnly && in.Get() < 0) {
        return errno;
    }
    // An empty file has no data that could be missing after a power cut.
    deferred = deferred && !emptyOnly && source.stx_size > 0;
    const mode_t mode = FinalMode(source, flags.attributes);
    // Nobody can open an unnamed file, so it may carry its final bits from the start; a named
    // temporary gives access to its owner only until it is complete.
    mode_t created = mode & 0777 & ~_umask;
    int outFd = _unnamed
                    ? ::openat(destinationDirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777)
                    : -1;
    std::string temporary;
    if (outFd < 0) {
        if (_unnamed && !UnnamedRefused(errno)) {
            return errno;
        }
        created = mode & 0700 & ~_umask;
        const auto create = [&](const std::string& name) {
            outFd = ::openat(destinationDirFd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created);
            return outFd >= 0 ? 0 : errno;
        };
        if (const int error = CreateTemporary(create, temporary); error != 0) {
            return error;
        }
    }
    // Only the named way fills temporary, so an empty string here means the output has no name
    // yet.
    const bool unnamed = temporary.empty();
    Descriptor out(outFd);
    int error = emptyOnly ? 0 : CopyData(in.Get(), out.Get(), source);
    if (error == 0) {
        error = FinishFile(in.Get(), out.Get(), source, flags, created, written.attributes);
    }
    if (error == 0 && unnamed) {
        error = NameUnnamed(out.Get(), destinationDirFd, destinationName, replacing, deferred,
                            temporary);
    }
    // Closed on every path, and before the rename: some file systems report a failed write only at
    // close, and such a file must not replace a good one. An earlier error is kept.
    if (const int closeError = out.Close(); error == 0) {
        error = closeError;
    }
    if (error == 0 && !deferred && !temporary.empty()) {
        error = Publish(destinationDirFd, temporary, destinationName);
    }
    if (error != 0) {
        // Does nothing for a file that never got a temporary name; an unnamed one disappears when
        // its descriptor is closed.
        Discard(destinationDirFd, temporary);
        written = {};
        return error;
    }
    if (deferred) {
        written.temporary = temporary;
    }
    return 0;
}

int FileCopier::Publish(int destinationDirFd, const std::string& temporary,
                        const std::string& destinationName) const {
    // Both names are in the same folder, so the rename stays on one file system and replaces an
    // old file in one step: a reader sees the old file or the new one.
    return ::renameat(destinationDirFd, temporary.c_str(), destinationDirFd,
                      destinationName.c_str()) == 0
               ? 0
               : errno;
}

void FileCopier::Discard(int destinationDirFd, const std::string& temporary) const {
    if (!temporary.empty()) {
        ::unlinkat(destinationDirFd, temporary.c_str(), 0);
    }
}

int FileCopier::CopyLink(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                         const std::string& destinationName, const struct statx& source,
                         const CopyFlags& flags, bool replacing) {
    if (_stop.IsStopRequested()) {
        return ECANCELED;
    }
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlinkat(sourceDirFd, sourceName.c_str(), target, PATH_MAX);
    if (length < 0) {
        return errno;
    }
    // readlinkat adds no terminator; the array has one byte more than it may fill.
    target[length] = '\0';
    // A link is created complete, so a new one takes its real name at once; one that replaces
    // another waits under a temporary name only until the rename.
    std::string temporary;
    // When replacing, the first try is skipped by starting with the error it would give. A name
    // taken since the listing leads to the same branch.
    int error =
        replacing
            ? EEXIST
            : (::symlinkat(target, destinationDirFd, destinationName.c_str()) == 0 ? 0 : errno);
    if (error == EEXIST) {
        const auto create = [&](const std::string& name) {
            return ::symlinkat(target, destinationDirFd, name.c_str()) == 0 ? 0 : errno;
        };
        error = CreateTemporary(create, temporary);
        if (error == 0 && ::renameat(destinationDirFd, temporary.c_str(), destinationDirFd,
                                     destinationName.c_str()) != 0) {
            error = errno;
            ::unlinkat(destinationDirFd, temporary.c_str(), 0);
        }
    }
    if (error != 0) {
        return error;
    }
    ExtendedAttributes::Failure ignored;
    // Only the times and the owner are taken from flags; the rest stays false.
    const CopyFlags linkFlags{false, false, flags.timestamps, false, flags.owner};
    return ApplyMetadata(sourceDirFd, sourceName, destinationDirFd, destinationName, source,
                         linkFlags, ignored);
}

int FileCopier::ApplyMetadata(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                              const std::string& name, const struct statx& source,
                              const CopyFlags& flags,
                              ExtendedAttributes::Failure& attributes) const {
    const char* path = name.c_str();
    if (flags.owner && _isRoot &&
        ::fchownat(destinationDirFd, path, source.stx_uid, source.stx_gid, AT_SYMLINK_NOFOLLOW) !=
            0) {
        return errno;
    }
    if (flags.security && !S_ISLNK(source.stx_mode)) {
        // The source as the copy reads it (a followed link's target); the destination never
        // through a link.
        Descriptor in(::openat(sourceDirFd, sourceName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // If the source did not open, the destination is not tried, and errno still holds the
        // source's error for the report below.
        Descriptor out(in.Get() < 0 ? -1
                                    : ::openat(destinationDirFd, path,
                                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (out.Get() < 0) {
            attributes = {errno, {}};
        } else {
            attributes = ExtendedAttributes::Copy(in.Get(), out.Get());
        }
    }
    // A link's own mode cannot be changed on Linux; only real files get theirs.
    if (flags.attributes && !S_ISLNK(source.stx_mode) &&
        ::fchmodat(destinationDirFd, path, source.stx_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != EOPNOTSUPP) {
        return errno;
    }
    if (flags.timestamps) {
        const struct timespec times[2] = {ToTimespec(source.stx_atime),
                                          ToTimespec(source.stx_mtime)};
        if (::utimensat(destinationDirFd, path, times, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno;
        }
    }
    return 0;
}

int FileCopier::FinishFolder(const ExtendedAttributes::Values& sourceAttributes, int destinationFd,
                             const struct statx& source, const CopyFlags& flags, bool created,
                             ExtendedAttributes::Failure& attributes) const {
    if (flags.owner && _isRoot && ::fchown(destinationFd, source.stx_uid, source.stx_gid) != 0) {
        return errno;
    }
    if (flags.security) {
        attributes = ExtendedAttributes::Write(sourceAttributes, destinationFd);
    }
    // An existing folder keeps its mode unless attributes are copied. For a new one without them,
    // a source of 0775 under umask 022 gives 0755.
    if ((flags.attributes || created) &&
        ::fchmod(destinationFd, FinalMode(source, flags.attributes)) != 0) {
        return errno;
    }
    if (flags.timestamps) {
        const struct timespec times[2] = {ToTimespec(source.stx_atime),
                                          ToTimespec(source.stx_mtime)};
        if (::futimens(destinationFd, times) != 0) {
            return errno;
        }
    }
    return 0;
}

} // namespace quillmere::robocopy
