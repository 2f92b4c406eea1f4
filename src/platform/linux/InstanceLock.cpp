#include "platform/InstanceLock.h"

#include "platform/InstanceName.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// /tmp rather than the per-user temporary folder: the lock is shared by every user of the
// machine. The directory is sticky, so no other user can remove or replace the file.
QByteArray LockFilePath(const QString& mutexName) {
    return QFile::encodeName(QStringLiteral("/tmp/") + InstanceName::ToLocalName(mutexName) +
                             QStringLiteral(".lock"));
}

int OpenLockFile(const QByteArray& path) {
    constexpr int openFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    // Without O_CREAT first: in a sticky directory the kernel may refuse O_CREAT on a file that
    // another user owns, even though its mode lets everyone open it.
    int fd = ::open(path.constData(), openFlags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.constData(), openFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            // The umask narrowed the mode; other users must be able to open the file too.
            ::fchmod(fd, 0666);
        } else if (errno == EEXIST) {
            fd = ::open(path.constData(), openFlags);
        }
    }
    if (fd < 0 && errno == EACCES) {
        // flock works on a read-only descriptor as well.
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    return fd;
}

} // namespace

InstanceLock::InstanceLock(QString mutexName)
    : _mutexName(std::move(mutexName)) {}

InstanceLock::~InstanceLock() {
    Release();
}

bool InstanceLock::TryAcquire() {
    if (_isHeld) {
        return true;
    }
    const int fd = OpenLockFile(LockFilePath(_mutexName));
    if (fd < 0) {
        return false;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    _handle = fd;
    _isHeld = true;
    return true;
}

void InstanceLock::Release() {
    if (!_isHeld) {
        return;
    }
    // The file stays: removing it would let a third process lock a new file while a second one
    // still waits on the old one.
    ::close(static_cast<int>(_handle));
    _handle = -1;
    _isHeld = false;
}
