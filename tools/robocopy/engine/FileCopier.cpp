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
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace quillmere::robocopy {

namespace {

constexpr std::uint64_t chunkSize = 64ULL * 1024 * 1024;
constexpr std::uint64_t preallocateFrom = 8ULL * 1024 * 1024;
constexpr std::size_t fallbackBufferSize = 1024 * 1024;
constexpr std::uint64_t smallFile = 64 * 1024;
constexpr int temporaryNameAttempts = 100;

struct timespec ToTimespec(const struct statx_timestamp& time) {
    return {static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return _fd; }
    int Close() {
        const int result = ::close(_fd);
        _fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int _fd;
};

bool CanFallBack(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF;
}

int ReadWriteCopy(int in, int out, std::uint64_t offset, std::uint64_t size,
                  const StopSignal& stop) {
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
        if (got == 0) {
            return 0;
        }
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

int CopyExtendedAttributes(int in, int out) {
    const ssize_t listSize = ::flistxattr(in, nullptr, 0);
    if (listSize <= 0) {
        return 0;
    }
    std::vector<char> names(static_cast<std::size_t>(listSize));
    const ssize_t got = ::flistxattr(in, names.data(), names.size());
    if (got < 0) {
        return 0;
    }
    std::vector<char> value;
    for (ssize_t at = 0; at < got;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
        const ssize_t valueSize = ::fgetxattr(in, name, nullptr, 0);
        if (valueSize < 0) {
            continue;
        }
        value.resize(static_cast<std::size_t>(valueSize));
        if (::fgetxattr(in, name, value.data(), value.size()) == valueSize &&
            ::fsetxattr(out, name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP &&
            errno != EPERM) {
            return errno;
        }
    }
    return 0;
}

} // namespace

FileCopier::FileCopier(const StopSignal& stop, mode_t umask, bool isRoot)
    : _stop(stop)
    , _umask(umask)
    , _isRoot(isRoot) {}

std::string FileCopier::NextTemporaryName() {
    return TemporaryName::Make(_sequence.fetch_add(1, std::memory_order_relaxed));
}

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
        return CopySparse(in, out, size);
    }
    if (size >= preallocateFrom) {
        ::fallocate(out, 0, 0, static_cast<off_t>(size));
    }
    std::uint64_t copied = 0;
    while (copied < size) {
        if (_stop.IsStopRequested()) {
            return ECANCELED;
        }
        const std::uint64_t want = std::min(chunkSize, size - copied);
        const ssize_t got = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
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

int FileCopier::FinishFile(int in, int out, const struct statx& source,
                           const CopyFlags& flags) const {
    if (flags.security && in >= 0) {
        if (const int error = CopyExtendedAttributes(in, out); error != 0) {
            return error;
        }
    }
    if (flags.owner && _isRoot && ::fchown(out, source.stx_uid, source.stx_gid) != 0) {
        return errno;
    }
    // The temporary was created with the permission bits; only what the umask took away,
    // the special bits and a change of owner need another call.
    const mode_t mode = flags.attributes ? (source.stx_mode & 07777) : (0666 & ~_umask);
    const bool ownerChanged = flags.owner && _isRoot;
    if (((mode & _umask) != 0 || (mode & 07000) != 0 || ownerChanged) && ::fchmod(out, mode) != 0) {
        return errno;
    }
    if (flags.timestamps) {
        const struct timespec times[2] = {ToTimespec(source.stx_atime),
                                          ToTimespec(source.stx_mtime)};
        if (::futimens(out, times) != 0) {
            return errno;
        }
    }
    return 0;
}

int FileCopier::CopyFile(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                         const std::string& destinationName, const struct statx& source,
                         const CopyFlags& flags, bool emptyOnly, bool replacing) {
    if (_stop.IsStopRequested()) {
        return ECANCELED;
    }
    Descriptor in(emptyOnly ? -1 : ::openat(sourceDirFd, sourceName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!emptyOnly && in.Get() < 0) {
        return errno;
    }
    const mode_t createMode = flags.attributes ? (source.stx_mode & 0777) : 0666;
    std::string temporary;
    int outFd = -1;
    const auto create = [&](const std::string& name) {
        outFd = ::openat(destinationDirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         createMode);
        return outFd >= 0 ? 0 : errno;
    };
    if (const int error = CreateTemporary(create, temporary); error != 0) {
        return error;
    }
    Descriptor out(outFd);
    int error = emptyOnly ? 0 : CopyData(in.Get(), out.Get(), source);
    if (error == 0) {
        error = FinishFile(in.Get(), out.Get(), source, flags);
    }
    if (const int closeError = out.Close(); error == 0) {
        error = closeError;
    }
    if (error == 0) {
        error = Publish(destinationDirFd, temporary, destinationName, replacing);
    }
    if (error != 0) {
        ::unlinkat(destinationDirFd, temporary.c_str(), 0);
    }
    return error;
}

int FileCopier::Publish(int destinationDirFd, const std::string& temporary,
                        const std::string& destinationName, bool replacing) {
    // Swapping the names and then deleting the old file keeps the real name complete at every
    // moment, like a rename over it, without the forced write-back some file systems (ext4)
    // start for a rename that replaces a file.
    if (replacing && _exchange.load(std::memory_order_relaxed) &&
        ::renameat2(destinationDirFd, temporary.c_str(), destinationDirFd, destinationName.c_str(),
                    RENAME_EXCHANGE) == 0) {
        ::unlinkat(destinationDirFd, temporary.c_str(), 0);
        return 0;
    }
    if (replacing && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        _exchange = false;
    }
    if (::renameat(destinationDirFd, temporary.c_str(), destinationDirFd,
                   destinationName.c_str()) != 0) {
        return errno;
    }
    return 0;
}

int FileCopier::CopyLink(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                         const std::string& destinationName, const struct statx& source,
                         const CopyFlags& flags) {
    if (_stop.IsStopRequested()) {
        return ECANCELED;
    }
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlinkat(sourceDirFd, sourceName.c_str(), target, PATH_MAX);
    if (length < 0) {
        return errno;
    }
    target[length] = '\0';
    std::string temporary;
    const auto create = [&](const std::string& name) {
        return ::symlinkat(target, destinationDirFd, name.c_str()) == 0 ? 0 : errno;
    };
    int error = CreateTemporary(create, temporary);
    if (error != 0) {
        return error;
    }
    if (flags.owner && _isRoot &&
        ::fchownat(destinationDirFd, temporary.c_str(), source.stx_uid, source.stx_gid,
                   AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
    }
    if (error == 0 && flags.timestamps) {
        const struct timespec times[2] = {ToTimespec(source.stx_atime),
                                          ToTimespec(source.stx_mtime)};
        if (::utimensat(destinationDirFd, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
        }
    }
    if (error == 0 && ::renameat(destinationDirFd, temporary.c_str(), destinationDirFd,
                                 destinationName.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(destinationDirFd, temporary.c_str(), 0);
    }
    return error;
}

int FileCopier::ApplyMetadata(int destinationDirFd, const std::string& name,
                              const struct statx& source, bool attributes, bool owner,
                              bool timestamps) const {
    const char* path = name.c_str();
    if (owner && _isRoot &&
        ::fchownat(destinationDirFd, path, source.stx_uid, source.stx_gid, AT_SYMLINK_NOFOLLOW) !=
            0) {
        return errno;
    }
    // A link's own mode cannot be changed on Linux; only real files get theirs.
    if (attributes && !S_ISLNK(source.stx_mode) &&
        ::fchmodat(destinationDirFd, path, source.stx_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != EOPNOTSUPP) {
        return errno;
    }
    if (timestamps) {
        const struct timespec times[2] = {ToTimespec(source.stx_atime),
                                          ToTimespec(source.stx_mtime)};
        if (::utimensat(destinationDirFd, path, times, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno;
        }
    }
    return 0;
}

} // namespace quillmere::robocopy
