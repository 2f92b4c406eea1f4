#pragma once

#include "engine/ExtendedAttributes.h"
#include "engine/Options.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace quillmere::robocopy {

class StopSignal;

// Writes one destination entry safely: the data goes to an unnamed file in the destination
// folder (a temporary name where the file system has no unnamed files), gets its owner,
// extended attributes, mode and times on the open descriptor, and takes the real name only
// when complete. A failure or a stop removes what was written. Results are 0 or an errno
// (ECANCELED when stopped).
class FileCopier {
public:
    // What a written file still needs.
    struct Written {
        // The name it waits under until Publish; empty once it has its real name.
        std::string temporary;
        // Extended attributes that could not be copied; the file is complete without them.
        ExtendedAttributes::Failure attributes;
    };

    FileCopier(const StopSignal& stop, mode_t umask, bool isRoot);

    // deferred: the finished file keeps a temporary name of its own (one that proves it ours)
    // until Publish, so that its data can be made durable before any name points to it.
    int CopyFile(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                 const std::string& destinationName, const struct statx& source,
                 const CopyFlags& flags, bool emptyOnly, bool replacing, bool deferred,
                 Written& written);
    int Publish(int destinationDirFd, const std::string& temporary,
                const std::string& destinationName) const;
    void Discard(int destinationDirFd, const std::string& temporary) const;
    int CopyLink(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                 const std::string& destinationName, const struct statx& source,
                 const CopyFlags& flags, bool replacing);
    // Applies owner, extended attributes (flags.security), mode and times to an existing
    // destination entry, never through a link. An attribute that cannot be copied is
    // reported in `attributes`; the rest is still applied.
    int ApplyMetadata(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                      const std::string& name, const struct statx& source, const CopyFlags& flags,
                      ExtendedAttributes::Failure& attributes) const;
    // What a folder's copy takes from its source once everything below it is written: owner,
    // extended attributes (flags.security: the source's, read before), mode, times. A folder
    // this run created and that takes no mode (no /DCOPY:A) gets the source's permission bits
    // less the umask: it was created private.
    int FinishFolder(const ExtendedAttributes::Values& sourceAttributes, int destinationFd,
                     const struct statx& source, const CopyFlags& flags, bool created,
                     ExtendedAttributes::Failure& attributes) const;
    // A folder the run creates gives nobody but its owner access until FinishFolder.
    static constexpr mode_t newFolderMode = 0700;

private:
    enum class Reflink { Unknown, Works, Fails };

    int CopyData(int in, int out, const struct statx& source);
    // Copies only the data extents of a file with holes, so that the copy keeps its holes.
    int CopySparse(int in, int out, std::uint64_t size);
    // Runs create with fresh temporary names until one is free (a user's file may carry one).
    int CreateTemporary(const std::function<int(const std::string&)>& create,
                        std::string& temporary);
    // The permission bits of a copy: the source's with /COPY:A, else the source's less the
    // umask, never more open than the source.
    mode_t FinalMode(const struct statx& source, bool attributes) const;
    int FinishFile(int in, int out, const struct statx& source, const CopyFlags& flags,
                   mode_t created, ExtendedAttributes::Failure& attributes) const;
    // Gives the finished unnamed file a name: the real one at once, or (deferred, replacing,
    // or the real name taken meanwhile) a temporary name that proves it ours.
    int NameUnnamed(int out, int destinationDirFd, const std::string& destinationName,
                    bool replacing, bool deferred, std::string& temporary);
    int Link(int fd, int destinationDirFd, const std::string& name) const;
    std::string NextTemporaryName();

    const StopSignal& _stop;
    mode_t _umask;
    bool _isRoot;
    // Unnamed files can be linked: as root by descriptor, otherwise through /proc.
    bool _unnamed;
    std::atomic<std::uint64_t> _sequence{0};
    std::atomic<Reflink> _reflink{Reflink::Unknown};
};

} // namespace quillmere::robocopy
