#include "engine/CopyEngine.h"

#include "engine/DirectoryNode.h"
#include "engine/DirectoryReader.h"
#include "engine/OutputFormat.h"
#include "engine/OutputSink.h"
#include "engine/StopSignal.h"
#include "engine/SystemError.h"
#include "engine/TemporaryName.h"
#include "engine/WorkPool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace quillmere::robocopy {

namespace {

constexpr unsigned statMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME |
                              STATX_INO | STATX_UID | STATX_GID | STATX_BLOCKS;
// Reported for a destination folder that is a folder of the source: the run never writes or
// deletes there.
constexpr int sourceFolderCode = 87;
// Reported for a mount point that a purge leaves alone (Windows: not the same device).
constexpr int mountPointCode = 17;
constexpr int outOfSpaceCode = 112;
constexpr std::size_t batchFiles = 128;
// Batches waiting for a flush at once; each keeps its folder's two descriptors open.
constexpr int maxHandedOver = 32;
constexpr std::uint64_t batchBytes = 8ULL * 1024 * 1024;

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) {
        return name;
    }
    return base == "/" ? base + name : base + "/" + name;
}

std::string WithSlash(const std::string& path) {
    return path.ends_with('/') ? path : path + "/";
}

std::string CleanRoot(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::pair<dev_t, ino_t> IdentityOf(const struct statx& info) {
    return {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
}

int StatAt(int dirFd, const char* name, int flags, struct statx& info) {
    return ::statx(dirFd, name, flags | AT_STATX_DONT_SYNC, statMask, &info) == 0 ? 0 : errno;
}

// Creates the destination root (private until its folder is finished, as every copied folder)
// and any missing folders above it, which copy nothing and get the usual mode.
int MakeDirectories(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) {
        return 0;
    }
    if (errno == EEXIST) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT) {
        return errno;
    }
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return ENOENT;
    }
    if (const int error = MakeDirectories(path.substr(0, slash), 0777); error != 0) {
        return error;
    }
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST ? 0 : errno;
}

// An extended attribute that could not be copied: the error line names it after the message.
void AppendAttributeError(std::string& block, const ExtendedAttributes::Failure& failure,
                          const std::string& path) {
    const SystemError mapped = SystemError::FromErrno(failure.error);
    const std::string message =
        failure.name.empty() ? mapped.message
                             : mapped.message + " (" + OutputFormat::Printable(failure.name) + ")";
    block += OutputFormat::ErrorLines(std::time(nullptr), static_cast<int>(mapped.code),
                                      "Copying Extended Attributes", path, message);
}

// How many folders may keep their descriptors open until finalized: the open-file limit less
// what each worker may hold at once (a file pair, the folders of its current work and of a
// removal, a reopening) and the folders of batches waiting for a flush, two descriptors per
// folder.
int PinBudget(int threads) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return INT_MAX;
    }
    const rlim_t reserve = 64 + 16 * static_cast<rlim_t>(threads) + 2 * maxHandedOver;
    return limit.rlim_cur > reserve
               ? static_cast<int>(std::min<rlim_t>((limit.rlim_cur - reserve) / 2, INT_MAX))
               : 0;
}

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

CopyEngine::CopyEngine(const Options& options, OutputSink& sink, StopSignal& stop, std::time_t now)
    : _options(options)
    , _sink(sink)
    , _stop(stop)
    , _now(now)
    , _filter(options, now)
    , _classifier(options)
    , _copier(stop, CurrentUmask(), ::geteuid() == 0)
    , _retry(options.retries, options.waitSeconds, stop, sink)
    , _remover([this](dev_t device, ino_t inode) { return _protected.Contains(device, inode); })
    , _pinBudget(PinBudget(options.threads))
    , _publisher(stop) {}

CopyEngine::~CopyEngine() = default;

bool CopyEngine::IsProtected(const struct statx& info) const {
    const auto [device, inode] = IdentityOf(info);
    return _protected.Contains(device, inode);
}

std::string CopyEngine::DisplayName(const DirectoryNode& node, const std::string& name) const {
    return _options.fullPath ? Join(node.sourcePath, name) : name;
}

void CopyEngine::WriteHeader() const {
    const std::string rule(78, '-');
    std::string header = rule + "\n\n  Started : " + OutputFormat::Timestamp(_now) + "\n";
    header +=
        "   Source : " + OutputFormat::Printable(WithSlash(CleanRoot(_options.source))) + "\n";
    header += "     Dest : " + OutputFormat::Printable(WithSlash(CleanRoot(_options.destination))) +
              "\n\n";
    header += "    Files : ";
    if (_options.includePatterns.empty()) {
        header += "*.*";
    }
    for (const auto& pattern : _options.includePatterns) {
        header += OutputFormat::Printable(pattern) + " ";
    }
    header += "\n\n  Options :";
    for (const auto& text : _options.switchesText) {
        header += " " + OutputFormat::Printable(text);
    }
    header += "\n\n" + rule + "\n\n";
    _sink.Write(header);
}

int CopyEngine::Run() {
    const std::string source = CleanRoot(_options.source);
    const std::string destination = CleanRoot(_options.destination);

    auto root = std::make_shared<DirectoryNode>();
    root->sourcePath = source;
    root->destinationPath = destination;
    int error = OpenSourceRoot(*root);
    if (error != 0) {
        std::string block;
        RetryRunner::AppendError(block, error, "Accessing Source Directory", WithSlash(source),
                                 false);
        _sink.Write(block);
        _statistics.fatal = true;
        return _statistics.ExitCode();
    }
    if (!_options.noHeader) {
        WriteHeader();
    }

    ProtectOwnFiles(*root);
    if (PurgesIntoSource(*root)) {
        _sink.Write("ERROR : The destination is the source or a folder inside it: a purge would "
                    "delete source files. Nothing is done.\n");
        _statistics.fatal = true;
        return _statistics.ExitCode();
    }

    struct statx destinationInfo {};
    root->destinationExisted =
        StatAt(AT_FDCWD, destination.c_str(), AT_SYMLINK_NOFOLLOW, destinationInfo) == 0;
    if (!_options.listOnly) {
        error =
            destination.empty() ? ENOENT : MakeDirectories(destination, FileCopier::newFolderMode);
        if (error != 0) {
            std::string block;
            RetryRunner::AppendError(block, error, "Creating Destination Directory",
                                     WithSlash(destination), true);
            _sink.Write(block);
            _statistics.fatal = true;
            return _statistics.ExitCode();
        }
    }
    if (StatAt(AT_FDCWD, destination.c_str(), 0, destinationInfo) == 0) {
        _destinationRoot = IdentityOf(destinationInfo);
    }
    if (_options.purge) {
        if (const int fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            fd >= 0) {
            _destinationAndAbove.AddFolderAndAncestors(fd);
            ::close(fd);
        }
    }
    // Moving a folder onto itself would delete every file after "copying" it.
    if (_destinationRoot == IdentityOf(root->sourceInfo) && _options.moveFiles) {
        _sink.Write("ERROR : Source and Destination are the same folder: nothing is moved.\n");
        _statistics.fatal = true;
        return _statistics.ExitCode();
    }

    _pool = std::make_unique<WorkPool>(_options.threads);
    _pool->Submit([this, root] { ProcessDirectory(root); });
    // A batch handed over waits with the publisher, then returns to the workers to be
    // published: the walk is over when the workers are idle and no batch is on its way.
    for (_pool->WaitIdle(); _handedOver.load() > 0; _pool->WaitIdle()) {
        _publisher.WaitIdle();
    }
    PurgeExtras();
    _pool.reset();
    root->Release();

    if (_stop.IsStopRequested()) {
        _statistics.interrupted = true;
    }
    if (!_options.noSummary) {
        const std::string rule(78, '-');
        _sink.Write("\n" + rule + "\n\n" + _statistics.SummaryTable(_options.bytes) +
                    "\n   Ended : " + OutputFormat::Timestamp(std::time(nullptr)) + "\n\n");
    }
    return _statistics.ExitCode();
}

// A source root that cannot be listed or entered ends the run before the destination is
// touched, as a missing one does.
int CopyEngine::OpenSourceRoot(DirectoryNode& root) {
    if (root.sourcePath.empty()) {
        return ENOENT;
    }
    // The run's own use: the root stays open until the purges are done.
    const int fd = root.Open(DirectoryNode::Side::Source);
    if (fd < 0) {
        return -fd;
    }
    root.Adopt(DirectoryNode::Side::Source, fd);
    return StatAt(root.sourceFd, ".", 0, root.sourceInfo);
}

// Never delete a folder that holds the source, whatever the two paths look like, nor the log
// the run is writing.
void CopyEngine::ProtectOwnFiles(const DirectoryNode& root) {
    _protected.AddFolderAndAncestors(root.sourceFd);
    if (const int logFd = _sink.LogDescriptor(); logFd >= 0) {
        _protected.AddFile(logFd);
        const std::string folder = ParentFolder(_options.logFile);
        if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            folderFd >= 0) {
            _protected.AddFolderAndAncestors(folderFd);
            ::close(folderFd);
        }
    }
}

bool CopyEngine::PurgesIntoSource(const DirectoryNode& root) const {
    std::string path = CleanRoot(_options.destination);
    if (!_options.purge || path.empty()) {
        return false;
    }
    // A destination yet to be created lies where its nearest existing folder is.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == ENOENT && path != "." && path != "/") {
        const auto slash = path.find_last_of('/');
        path = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) {
        return false;
    }
    ProtectedEntries above;
    above.AddFolderAndAncestors(fd);
    ::close(fd);
    const auto [device, inode] = IdentityOf(root.sourceInfo);
    return above.Contains(device, inode);
}

int CopyEngine::AcquireDestination(DirectoryNode& node, std::string& block) {
    std::lock_guard lock(node.createMutex);
    if (node.creationFailed) {
        return -1;
    }
    if (node.destinationReady) {
        const int fd = node.Acquire(DirectoryNode::Side::Destination, true);
        if (fd < 0) {
            RetryRunner::AppendError(block, -fd, "Accessing Destination Directory",
                                     WithSlash(node.destinationPath), true);
            ++_statistics.directories.failed;
        }
        return fd < 0 ? -1 : fd;
    }
    int error = 0;
    int parentFd = -1;
    if (!node.destinationExisted && node.parent) {
        parentFd = AcquireDestination(*node.parent, block);
        if (parentFd < 0) {
            node.creationFailed = true;
            return -1;
        }
        error = _retry.Run(
            block, "Creating Destination Directory", WithSlash(node.destinationPath), true,
            [&node, parentFd] {
                if (::mkdirat(parentFd, node.name.c_str(), FileCopier::newFolderMode) == 0 ||
                    errno == EEXIST) {
                    return 0;
                }
                return errno;
            });
        if (error == ENOSPC || error == EDQUOT) {
            _outOfSpace = true;
        }
    }
    const int fd = error == 0 ? OpenDestination(node, block) : -1;
    if (parentFd >= 0) {
        node.parent->Release();
    }
    if (error == 0 && fd < 0) {
        error = EACCES;
    }
    node.creationFailed = error != 0;
    node.destinationReady = error == 0;
    if (error != 0 && error != ECANCELED) {
        ++_statistics.directories.failed;
    }
    return fd;
}

// The only way a destination folder is opened: the root may be a link the user made; below
// it, links are never entered. A folder that turns out to be a folder of the source (other
// than the one it mirrors) is closed again untouched: writing there would write into the
// source, and purging there would delete source files.
int CopyEngine::OpenDestination(DirectoryNode& node, std::string& block) {
    const int fd = node.Open(DirectoryNode::Side::Destination);
    struct statx info {};
    const int error = fd < 0 ? -fd : StatAt(fd, "", AT_EMPTY_PATH, info);
    if (error != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        RetryRunner::AppendError(block, error, "Accessing Destination Directory",
                                 WithSlash(node.destinationPath), true);
        return -1;
    }
    const auto identity = IdentityOf(info);
    if (identity != IdentityOf(node.sourceInfo) &&
        node.IsDescendantOf(identity.first, identity.second)) {
        ::close(fd);
        block += OutputFormat::ErrorLines(
            std::time(nullptr), sourceFolderCode, "Accessing Destination Directory",
            WithSlash(node.destinationPath),
            "The destination folder is a folder of the source: nothing is written or deleted "
            "in it.");
        return -1;
    }
    // An existing copy more open than its source loses what the source does not grant before
    // anything is written into it; its exact mode follows once the folder is finished.
    const mode_t surplus = info.stx_mode & 077 & ~node.sourceInfo.stx_mode;
    if (surplus != 0 && _options.dirFlags.attributes && !_options.listOnly && !node.scanFailed) {
        ::fchmod(fd, info.stx_mode & 07777 & ~surplus);
    }
    node.destinationIdentity = identity;
    return node.Adopt(DirectoryNode::Side::Destination, fd);
}

// A folder whose entries cannot all be read is incomplete: what could not be read must not
// look absent, or /PURGE would delete its copy. One error line per folder.
bool CopyEngine::ReadSource(DirectoryNode& node, std::vector<SourceItem>& items,
                            std::string& block) {
    const int fd = node.sourceFd;
    std::vector<DirectoryEntry> entries;
    const int error = DirectoryReader::Read(fd, entries);
    if (error != 0) {
        RetryRunner::AppendError(block, error, "Scanning Source Directory",
                                 WithSlash(node.sourcePath), true);
        return false;
    }
    items.reserve(entries.size());
    for (auto& entry : entries) {
        SourceItem item;
        item.name = std::move(entry.name);
        if (const int statError = StatAt(fd, item.name.c_str(), AT_SYMLINK_NOFOLLOW, item.info);
            statError != 0) {
            // Deleted since the listing: gone, like an entry that was never there.
            if (statError == ENOENT) {
                continue;
            }
            if (!node.scanFailed) {
                RetryRunner::AppendError(block, statError, "Scanning Source Directory",
                                         WithSlash(node.sourcePath), true);
                ++_statistics.directories.failed;
            }
            node.scanFailed = true;
            node.purgeWithheld = true;
            continue;
        }
        const mode_t mode = item.info.stx_mode;
        if (S_ISDIR(mode)) {
            item.kind = ItemKind::Directory;
        } else if (S_ISREG(mode)) {
            item.kind = ItemKind::File;
        } else if (S_ISLNK(mode)) {
            struct statx target {};
            const bool resolves = StatAt(fd, item.name.c_str(), 0, target) == 0;
            const bool toDirectory = resolves && S_ISDIR(target.stx_mode);
            if (toDirectory ? _options.excludeDirLinks : _options.excludeFileLinks) {
                item.kind = ItemKind::Other;
            } else if (toDirectory ? _options.copyDirLinks : _options.copyFileLinks) {
                item.kind = ItemKind::Link;
            } else if (!resolves) {
                item.kind = ItemKind::BrokenLink;
            } else {
                item.kind = toDirectory
                                ? ItemKind::Directory
                                : (S_ISREG(target.stx_mode) ? ItemKind::File : ItemKind::Other);
                item.info = target;
                // Source data, wherever the link points: a purge must not delete it, even
                // where it lies in the destination.
                if (_options.purge) {
                    const auto [device, inode] = IdentityOf(target);
                    _protected.Add(device, inode);
                }
            }
        }
        items.push_back(std::move(item));
    }
    return true;
}

// Lists the Extras; those to delete are kept for the purge after the walk.
void CopyEngine::HandleExtras(DirectoryNode& node,
                              const std::vector<std::pair<std::string, unsigned char>>& extras,
                              std::string& block) {
    const bool deleting = _options.purge && !_options.listOnly && !node.purgeWithheld;
    const int destinationFd = node.destinationFd;
    for (const auto& [name, listedType] : extras) {
        const std::string relative = Join(node.relativePath, name);
        struct statx info {};
        const bool known = StatAt(destinationFd, name.c_str(), AT_SYMLINK_NOFOLLOW, info) == 0;
        // What holds the source or the run's own log is not an Extra of this run.
        if (known && IsProtected(info)) {
            continue;
        }
        const bool isDirectory = known ? S_ISDIR(info.stx_mode) : listedType == DT_DIR;
        const auto [device, inode] = known ? IdentityOf(info) : std::pair<dev_t, ino_t>{0, 0};
        const std::string destinationPath = Join(node.destinationPath, name);
        if (isDirectory) {
            if (_filter.IsDirectoryExcluded(name, relative)) {
                continue;
            }
            ++_statistics.directories.extras;
            if (!_options.noDirList) {
                block += OutputFormat::DirectoryLine("*EXTRA Dir", -1, WithSlash(destinationPath));
            }
            if (deleting) {
                node.extras.push_back({name, true, device, inode});
            }
            continue;
        }
        if (!_filter.IsFileSelected(name, relative) || (known && !_filter.IsWithinLimits(info))) {
            continue;
        }
        ++_statistics.files.extras;
        _statistics.bytes.extras += info.stx_size;
        if (!_options.noFileList) {
            block += OutputFormat::FileLine(
                _options.noClass ? "" : "  *EXTRA File ",
                _options.noSize ? "" : OutputFormat::Size(info.stx_size, _options.bytes),
                _options.fullPath ? destinationPath : name);
        }
        if (deleting) {
            node.extras.push_back({name, false, device, inode});
        }
    }
}

void CopyEngine::PurgeExtras() {
    if (_purgeFolders.empty() || _stop.IsStopRequested()) {
        return;
    }
    const bool reachable = _destinationReachable;
    const bool outOfSpace = _outOfSpace;
    if (reachable || outOfSpace) {
        _sink.Write(OutputFormat::ErrorLines(
            std::time(nullptr), reachable ? sourceFolderCode : outOfSpaceCode,
            "Deleting Extra Files", WithSlash(CleanRoot(_options.destination)),
            reachable ? "The source reaches the destination through a link: its Extras are "
                        "source data, so none is deleted."
                      : "The destination ran out of space: no Extra is deleted, so that the "
                        "backup keeps everything it had."));
        if (reachable) {
            ++_statistics.directories.failed;
        }
    }
    // The stack runs the last submitted first: children before their parents.
    for (auto node = _purgeFolders.rbegin(); node != _purgeFolders.rend(); ++node) {
        _pool->Submit([this, node = *node, purging = !reachable && !outOfSpace] {
            if (purging) {
                Purge(*node);
            }
            FinalizeDestination(*node);
        });
    }
    _pool->WaitIdle();
    _purgeFolders.clear();
}

void CopyEngine::Purge(DirectoryNode& node) {
    std::string block;
    const int fd = node.Acquire(DirectoryNode::Side::Destination, true);
    if (fd < 0) {
        RetryRunner::AppendError(block, -fd, "Accessing Destination Directory",
                                 WithSlash(node.destinationPath), true);
        ++_statistics.directories.failed;
        _sink.Write(block);
        return;
    }
    for (const auto& extra : node.extras) {
        if (_stop.IsStopRequested()) {
            break;
        }
        // Found to be source data after it was listed: reached through a link read later.
        if (_protected.Contains(extra.device, extra.inode)) {
            continue;
        }
        if (extra.directory) {
            const int error = RemoveFolder(fd, node.destinationPath, extra.name, block);
            if (error != 0 && error != ECANCELED) {
                ++_statistics.directories.failed;
            }
            continue;
        }
        const int error = _retry.Run(
            block, "Deleting Extra File", Join(node.destinationPath, extra.name), false, [&] {
                return ::unlinkat(fd, extra.name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
            });
        if (error != 0 && error != ECANCELED) {
            ++_statistics.files.failed;
        }
    }
    node.Release();
    _sink.Write(block);
}

int CopyEngine::RemoveFolder(int parentFd, const std::string& parentPath, const std::string& name,
                             std::string& block) {
    std::string mountPoint;
    const int error =
        _retry.Run(block, "Deleting Extra File", WithSlash(Join(parentPath, name)), true, [&] {
            const int result = _remover.Remove(parentFd, name, mountPoint);
            // No attempt enters another file system: nothing to retry.
            return result == EXDEV ? 0 : result;
        });
    if (error != 0 || mountPoint.empty()) {
        return error;
    }
    block += OutputFormat::ErrorLines(
        std::time(nullptr), mountPointCode, "Deleting Extra File",
        WithSlash(Join(parentPath, mountPoint)),
        "The folder is a mount point: a purge never enters another file system.");
    return EXDEV;
}

void CopyEngine::ProcessDirectory(const NodePointer& node) {
    if (_stop.IsStopRequested()) {
        FinishWork(node);
        return;
    }
    // The root always stays open: every reopening by name starts at an open ancestor.
    node->pinned = !node->parent || _pinned.fetch_add(1) < _pinBudget;
    if (!node->pinned) {
        _pinned.fetch_sub(1);
    }
    std::string block;
    std::vector<SourceItem> items;
    const int sourceError =
        _retry.Run(block, "Scanning Source Directory", WithSlash(node->sourcePath), true, [&node] {
            const int fd = node->Acquire(DirectoryNode::Side::Source, false);
            return fd >= 0 ? 0 : -fd;
        });
    if (sourceError == 0) {
        ++node->ownUses;
    }
    const bool scanned = sourceError == 0 && ReadSource(*node, items, block);
    // Read now: a move may have removed the source folder by the time its copy is finished.
    if (scanned && !_options.listOnly && FolderFlags().security) {
        node->sourceAttributes = ExtendedAttributes::Read(node->sourceFd);
    }
    if (!scanned) {
        node->scanFailed = true;
        if (sourceError != ECANCELED) {
            ++_statistics.directories.failed;
            if (!node->parent) {
                _statistics.fatal = true;
            }
        }
        _sink.Write(block);
        FinishWork(node);
        return;
    }

    // The destination listing, read once.
    std::unordered_map<std::string, unsigned char> destination;
    int destinationFd = -1;
    if (node->destinationExisted) {
        std::vector<DirectoryEntry> entries;
        destinationFd = AcquireDestination(*node, block);
        if (destinationFd >= 0) {
            ++node->ownUses;
        }
        const int error = destinationFd >= 0 ? DirectoryReader::Read(destinationFd, entries) : 0;
        if (error != 0) {
            RetryRunner::AppendError(block, error, "Accessing Destination Directory",
                                     WithSlash(node->destinationPath), true);
            ++_statistics.directories.failed;
        }
        if (destinationFd < 0 || error != 0) {
            _sink.Write(block);
            FinishWork(node);
            return;
        }
        destination.reserve(entries.size());
        for (auto& entry : entries) {
            // What an earlier run wrote and never published is gone before anything is decided.
            if (!_options.listOnly && TemporaryName::LooksLikeOne(entry.name) &&
                TemporaryName::RemoveIfLeftover(destinationFd, entry.name)) {
                continue;
            }
            destination.emplace(std::move(entry.name), entry.type);
        }
    }
    const auto destinationType = [&](const std::string& name, struct statx* info) -> int {
        const auto found = destination.find(name);
        if (found == destination.end()) {
            return -1;
        }
        struct statx local {};
        struct statx& target = info != nullptr ? *info : local;
        if (info == nullptr && found->second != DT_UNKNOWN) {
            return found->second;
        }
        if (StatAt(destinationFd, name.c_str(), AT_SYMLINK_NOFOLLOW, target) != 0) {
            return -1;
        }
        return S_ISDIR(target.stx_mode) ? DT_DIR : (S_ISLNK(target.stx_mode) ? DT_LNK : DT_REG);
    };

    const bool deleting = _options.purge && !_options.excludeExtra && !node->purgeWithheld;
    std::unordered_set<std::string> sourceNames;
    std::vector<SourceItem> files;
    files.reserve(items.size());
    std::vector<std::shared_ptr<DirectoryNode>> children;
    for (auto& item : items) {
        const std::string relative = Join(node->relativePath, item.name);
        const bool excludedDirectory =
            item.kind == ItemKind::Directory && _filter.IsDirectoryExcluded(item.name, relative);
        // An excluded folder protects only a destination folder of its name (checked with the
        // extras); a destination file of that name has no source counterpart.
        if (!excludedDirectory) {
            sourceNames.insert(item.name);
        }
        if (item.kind == ItemKind::File || item.kind == ItemKind::Link ||
            item.kind == ItemKind::BrokenLink) {
            if (_filter.IsFileSelected(item.name, relative) &&
                (item.kind == ItemKind::BrokenLink || _filter.IsWithinLimits(item.info))) {
                files.push_back(std::move(item));
            }
            continue;
        }
        if (item.kind != ItemKind::Directory || !_options.subdirectories ||
            (_options.levels > 0 && node->level >= _options.levels) || excludedDirectory) {
            continue;
        }
        const auto identity = IdentityOf(item.info);
        // Only a link leads the source to the destination or a folder above it (a purge into
        // the source is refused): then all of the destination is source data.
        if (_options.purge && _destinationAndAbove.Contains(identity.first, identity.second)) {
            _destinationReachable = true;
        }
        if (node->IsDescendantOf(identity.first, identity.second) || identity == _destinationRoot) {
            continue;
        }
        const std::string destinationPath = Join(node->destinationPath, item.name);
        struct statx target {};
        const int type = destinationType(item.name, &target);
        bool existed = type == DT_DIR;
        if (type >= 0 && type != DT_DIR) {
            ++_statistics.directories.mismatch;
            block += OutputFormat::DirectoryLine("*MISMATCH", -1, WithSlash(destinationPath));
            if (!deleting || IsProtected(target)) {
                continue;
            }
            if (!_options.listOnly) {
                const int error =
                    _retry.Run(block, "Deleting Extra File", destinationPath, false, [&] {
                        return ::unlinkat(destinationFd, item.name.c_str(), 0) == 0 ? 0 : errno;
                    });
                if (error != 0) {
                    ++_statistics.files.failed;
                    continue;
                }
            }
        }
        if (!existed && _options.excludeLonely) {
            continue;
        }
        auto child = std::make_shared<DirectoryNode>();
        child->parent = node;
        child->name = item.name;
        child->sourcePath = Join(node->sourcePath, item.name);
        child->destinationPath = destinationPath;
        child->relativePath = relative;
        child->level = node->level + 1;
        child->sourceInfo = item.info;
        child->destinationExisted = existed;
        child->purgeWithheld = node->purgeWithheld;
        children.push_back(std::move(child));
    }

    ++_statistics.directories.total;
    if (node->destinationExisted || node->parent == nullptr) {
        ++_statistics.directories.skipped;
    }
    if (!_options.noDirList &&
        (node->destinationExisted || _options.emptySubdirectories || !files.empty())) {
        block.insert(0, OutputFormat::DirectoryLine(node->destinationExisted ? "" : "  New Dir",
                                                    static_cast<std::int64_t>(files.size()),
                                                    WithSlash(node->sourcePath)));
    }

    // In a folder whose listing is incomplete nothing is known to be Extra.
    if (node->destinationExisted && !_options.excludeExtra && !node->scanFailed) {
        std::vector<std::pair<std::string, unsigned char>> extras;
        for (const auto& [name, type] : destination) {
            if (!sourceNames.contains(name)) {
                extras.emplace_back(name, type);
            }
        }
        std::sort(extras.begin(), extras.end());
        HandleExtras(*node, extras, block);
    }

    // Decide each file; the ones to copy go into batches.
    std::vector<CopyItem> work;
    work.reserve(files.size());
    for (auto& file : files) {
        ++_statistics.files.total;
        _statistics.bytes.total += file.info.stx_size;
        CopyItem item{file.name, file.kind == ItemKind::Link, false, FileClass::Lonely, file.info};
        if (file.kind == ItemKind::BrokenLink) {
            // Followed to nowhere: the copy attempts report the missing file and retry.
            work.push_back(std::move(item));
            continue;
        }
        struct statx target {};
        const int type = destinationType(file.name, &target);
        if (type == DT_DIR) {
            ++_statistics.files.mismatch;
            block += OutputFormat::FileLine("  *MISMATCH   ",
                                            OutputFormat::Size(file.info.stx_size, _options.bytes),
                                            DisplayName(*node, file.name));
            if (!deleting || IsProtected(target)) {
                continue;
            }
            if (!_options.listOnly) {
                const int error =
                    RemoveFolder(destinationFd, node->destinationPath, file.name, block);
                if (error != 0) {
                    ++_statistics.files.failed;
                    continue;
                }
            }
        } else if (type >= 0) {
            item.destinationExists = true;
            item.fileClass = _classifier.Classify(file.info, target);
        }
        // A file that is its own destination (reached through a link) is never rewritten
        // and never deleted by a move: there is no other copy.
        const bool sameFile = item.destinationExists && IdentityOf(file.info) == IdentityOf(target);
        // Creating empty files never replaces data already in the destination.
        const bool copy = _classifier.ShouldCopy(item.fileClass) && !sameFile &&
                          !(_options.createOnly && item.destinationExists);
        if (copy && item.destinationExists && IsProtected(target)) {
            // The run's own log: replacing it would lose what the run reports.
            RetryRunner::AppendError(block, EBUSY, "Copying File",
                                     Join(node->sourcePath, file.name), false);
            ++_statistics.files.failed;
            continue;
        }
        if (!copy) {
            ++_statistics.files.skipped;
            _statistics.bytes.skipped += file.info.stx_size;
            if (_options.verbose && !_options.noFileList) {
                block += OutputFormat::FileLine(
                    _options.noClass ? "" : Classifier::Tag(item.fileClass, false),
                    _options.noSize ? "" : OutputFormat::Size(file.info.stx_size, _options.bytes),
                    DisplayName(*node, file.name));
            }
            if ((_options.securityFix || _options.timeFix) && item.destinationExists && !sameFile &&
                !_options.listOnly) {
                const CopyFlags fix{false, _options.securityFix && _options.fileFlags.attributes,
                                    _options.timeFix,
                                    _options.securityFix && _options.fileFlags.security,
                                    _options.securityFix && _options.fileFlags.owner};
                ExtendedAttributes::Failure attributes;
                const int error = _copier.ApplyMetadata(node->sourceFd, file.name, destinationFd,
                                                        file.name, file.info, fix, attributes);
                if (error != 0) {
                    RetryRunner::AppendError(block, error, "Changing File Attributes",
                                             Join(node->destinationPath, file.name), false);
                }
                if (attributes.error != 0) {
                    AppendAttributeError(block, attributes, Join(node->destinationPath, file.name));
                }
                if (error != 0 || attributes.error != 0) {
                    ++_statistics.files.failed;
                }
            }
            continue;
        }
        work.push_back(std::move(item));
    }

    bool destinationUsable = destinationFd >= 0 || _options.listOnly;
    if (!_options.listOnly && destinationFd < 0 &&
        (_options.emptySubdirectories || !work.empty() || !node->parent)) {
        destinationFd = AcquireDestination(*node, block);
        destinationUsable = destinationFd >= 0;
        if (destinationUsable) {
            ++node->ownUses;
        }
        if (destinationUsable && !node->destinationExisted && node->parent != nullptr) {
            ++_statistics.directories.copied;
        }
    }
    if (!destinationUsable) {
        _statistics.files.failed += work.size();
        work.clear();
    }
    _sink.Write(block);

    // Subfolders first on the stack, then the batches: the stack pops batches before folders.
    std::vector<std::vector<CopyItem>> batches;
    std::uint64_t bytes = 0;
    for (auto& item : work) {
        if (batches.empty() || batches.back().size() >= batchFiles || bytes >= batchBytes) {
            batches.emplace_back();
            bytes = 0;
        }
        bytes += item.info.stx_size;
        batches.back().push_back(std::move(item));
    }
    const int moreBatches = static_cast<int>(batches.empty() ? 0 : batches.size() - 1);
    node->pending += static_cast<int>(children.size()) + moreBatches;
    node->ownPending += moreBatches;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        _pool->Submit([this, next = *child] { ProcessDirectory(next); });
    }
    for (std::size_t i = batches.size(); i > 1; --i) {
        _pool->Submit([this, node, batch = std::move(batches[i - 1])]() mutable {
            CopyBatch(node, std::move(batch));
            FinishWork(node);
        });
    }
    if (!batches.empty()) {
        CopyBatch(node, std::move(batches.front()));
    }
    FinishWork(node);
}

// Where the destination keeps its data across a power cut, the batch's files wait under
// temporary names until a flush has put their data on the disk, and only then take their real
// names; a move deletes its sources only once those names are on the disk too. The publisher
// flushes while the worker goes on; the batch stays a piece of the folder's own work (its
// folders open) until its files are published.
void CopyEngine::CopyBatch(const NodePointer& node, std::vector<CopyItem> items) {
    const int destinationFd = node->destinationFd;
    const bool deferred =
        !_options.listOnly && destinationFd >= 0 && _publisher.IsNeeded(destinationFd);
    const bool moving = _options.moveFiles && !_options.createOnly;
    auto waiting = std::make_shared<std::vector<Copied>>();
    for (auto& item : items) {
        if (_stop.IsStopRequested()) {
            break;
        }
        Copied done{std::move(item), {}, 0, {}};
        CopyOne(*node, done, deferred);
        if (deferred && done.error == 0 && (!done.written.temporary.empty() || moving)) {
            // The file's line goes out now, under its folder's line; a failure to publish it
            // follows later as an error line with the whole path.
            _sink.Write(done.block);
            done.block.clear();
            waiting->push_back(std::move(done));
            continue;
        }
        Report(*node, done);
    }
    if (waiting->empty()) {
        return;
    }
    // Each batch on its way keeps its folders open: beyond a few, a batch is flushed here.
    if (_handedOver.fetch_add(1) >= maxHandedOver) {
        --_handedOver;
        Publish(*node, *waiting, _publisher.Flush(destinationFd));
        ReportBatch(*node, *waiting, moving ? _publisher.Flush(destinationFd) : 0);
        return;
    }
    ++node->pending;
    ++node->ownPending;
    _publisher.Submit(destinationFd, [this, node, waiting, moving](int flushed) {
        _pool->Submit([this, node, waiting, moving, flushed] {
            Publish(*node, *waiting, flushed);
            if (!moving) {
                EndHandOver(node, *waiting, 0);
                return;
            }
            _publisher.Submit(node->destinationFd, [this, node, waiting](int namesFlushed) {
                _pool->Submit([this, node, waiting, namesFlushed] {
                    EndHandOver(node, *waiting, namesFlushed);
                });
            });
        });
    });
}

void CopyEngine::CopyOne(const DirectoryNode& node, Copied& copied, bool deferred) {
    const CopyItem& item = copied.item;
    if (!_options.noFileList) {
        copied.block = OutputFormat::FileLine(
            _options.noClass ? "" : Classifier::Tag(item.fileClass, true),
            _options.noSize ? "" : OutputFormat::Size(item.info.stx_size, _options.bytes),
            DisplayName(node, item.name));
    }
    if (_options.listOnly) {
        return;
    }
    const int sourceFd = node.sourceFd;
    const int destinationFd = node.destinationFd;
    copied.error =
        _retry.Run(copied.block, "Copying File", Join(node.sourcePath, item.name), false, [&] {
            if (item.isLink) {
                return _copier.CopyLink(sourceFd, item.name, destinationFd, item.name, item.info,
                                        _options.fileFlags, item.destinationExists);
            }
            if (!_options.fileFlags.data) {
                return item.destinationExists
                           ? _copier.ApplyMetadata(sourceFd, item.name, destinationFd, item.name,
                                                   item.info, _options.fileFlags,
                                                   copied.written.attributes)
                           : 0;
            }
            return _copier.CopyFile(sourceFd, item.name, destinationFd, item.name, item.info,
                                    _options.fileFlags, _options.createOnly, item.destinationExists,
                                    deferred, copied.written);
        });
}

void CopyEngine::Publish(const DirectoryNode& node, std::vector<Copied>& copied, int flushed) {
    const int destinationFd = node.destinationFd;
    for (auto& file : copied) {
        const std::string& temporary = file.written.temporary;
        int error = _stop.IsStopRequested() ? ECANCELED : flushed;
        if (error == 0 && !temporary.empty()) {
            error = _copier.Publish(destinationFd, temporary, file.item.name);
        }
        if (error != 0) {
            _copier.Discard(destinationFd, temporary);
            if (error != ECANCELED) {
                RetryRunner::AppendError(file.block, error, "Copying File",
                                         Join(node.sourcePath, file.item.name), false);
            }
            file.error = error;
        }
    }
}

void CopyEngine::ReportBatch(const DirectoryNode& node, std::vector<Copied>& copied,
                             int namesFlushed) {
    for (auto& file : copied) {
        if (file.error == 0 && namesFlushed != 0 && namesFlushed != ECANCELED) {
            // The copy is complete, but its name may not survive a power cut: the source stays.
            RetryRunner::AppendError(file.block, namesFlushed, "Deleting Source File",
                                     Join(node.sourcePath, file.item.name), false);
        }
        if (file.error == 0) {
            file.error = namesFlushed;
        }
        Report(node, file);
    }
}

void CopyEngine::EndHandOver(const NodePointer& node, std::vector<Copied>& copied,
                             int namesFlushed) {
    ReportBatch(*node, copied, namesFlushed);
    FinishWork(node);
    --_handedOver;
}

void CopyEngine::Report(const DirectoryNode& node, Copied& copied) {
    const CopyItem& item = copied.item;
    if (copied.error == ECANCELED) {
        _statistics.interrupted = true;
        return;
    }
    const auto& attributes = copied.written.attributes;
    if (copied.error == 0 && attributes.error != 0) {
        AppendAttributeError(copied.block, attributes, Join(node.destinationPath, item.name));
    }
    if (copied.error == ENOSPC || copied.error == EDQUOT) {
        _outOfSpace = true;
    }
    const bool complete = copied.error == 0 && attributes.error == 0;
    // A move deletes the source only behind a complete copy: what could not be copied would
    // otherwise be lost.
    if (complete && !_options.listOnly && _options.moveFiles && !_options.createOnly &&
        ::unlinkat(node.sourceFd, item.name.c_str(), 0) != 0) {
        RetryRunner::AppendError(copied.block, errno, "Deleting Source File",
                                 Join(node.sourcePath, item.name), false);
        ++_statistics.files.failed;
    }
    if (complete) {
        ++_statistics.files.copied;
        _statistics.bytes.copied += item.info.stx_size;
    } else {
        ++_statistics.files.failed;
        _statistics.bytes.failed += item.info.stx_size;
    }
    if (!copied.block.empty()) {
        _sink.Write(copied.block);
    }
}

void CopyEngine::FinishWork(const NodePointer& node) {
    if (node->ownPending.fetch_sub(1) == 1 && !node->pinned) {
        for (; node->ownUses > 0; --node->ownUses) {
            node->Release();
        }
    }
    Complete(node);
}

void CopyEngine::Complete(const NodePointer& node) {
    if (node->pending.fetch_sub(1) != 1) {
        return;
    }
    Finalize(node);
    if (node->parent) {
        Complete(node->parent);
    }
}

// Runs once everything below the folder is done. A folder with Extras to delete is finalized
// after its purge.
void CopyEngine::Finalize(const NodePointer& node) {
    if (_options.moveDirectories && node->parent != nullptr && !_options.listOnly &&
        !_stop.IsStopRequested() && node->destinationReady && !node->scanFailed) {
        DirectoryNode& parent = *node->parent;
        if (const int parentFd = parent.Acquire(DirectoryNode::Side::Source, true); parentFd >= 0) {
            ::unlinkat(parentFd, node->name.c_str(), AT_REMOVEDIR);
            parent.Release();
        }
    }
    if (node->extras.empty()) {
        FinalizeDestination(*node);
    } else {
        std::lock_guard lock(_purgeMutex);
        _purgeFolders.push_back(node);
    }
    if (node->pinned) {
        for (; node->ownUses > 0; --node->ownUses) {
            node->Release();
        }
        if (node->parent) {
            _pinned.fetch_sub(1);
        }
    }
}

// A folder whose scan failed passes nothing on: its mode may be the very mistake (a 000 or 644
// folder) that kept it from being read. A folder the run created is private until now.
void CopyEngine::FinalizeDestination(DirectoryNode& node) {
    const CopyFlags flags = FolderFlags();
    const bool created = !node.destinationExisted;
    if (_options.listOnly || _stop.IsStopRequested() || !node.destinationReady || node.scanFailed ||
        (!created && !flags.attributes && !flags.timestamps && !flags.security && !flags.owner)) {
        return;
    }
    const int fd = node.Acquire(DirectoryNode::Side::Destination, true);
    ExtendedAttributes::Failure attributes;
    const int error = fd < 0 ? -fd
                             : _copier.FinishFolder(node.sourceAttributes, fd, node.sourceInfo,
                                                    flags, created, attributes);
    if (fd >= 0) {
        node.Release();
    }
    std::string block;
    if (error != 0) {
        RetryRunner::AppendError(block, error, "Changing File Attributes",
                                 WithSlash(node.destinationPath), true);
    }
    if (attributes.error != 0) {
        AppendAttributeError(block, attributes, WithSlash(node.destinationPath));
    }
    if (!block.empty()) {
        _sink.Write(block);
        ++_statistics.directories.failed;
    }
}

// /COPY:S and /COPY:O reach folders as files; /DCOPY:E asks for the attributes too.
CopyFlags CopyEngine::FolderFlags() const {
    CopyFlags flags = _options.dirFlags;
    flags.security = _options.fileFlags.security || _options.dirFlags.extendedAttributes;
    flags.owner = _options.fileFlags.owner;
    return flags;
}

} // namespace quillmere::robocopy
