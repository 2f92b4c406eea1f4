#pragma once

#include "engine/Options.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace quillmere::robocopy {

class StopSignal;

// Writes one destination entry safely: the data goes to a temporary name in the destination
// folder, gets its mode and times on the open descriptor, and takes the real name only when
// complete. A failure or a stop removes the temporary. Results are 0 or an errno
// (ECANCELED when stopped).
class FileCopier {
public:
    FileCopier(const StopSignal& stop, mode_t umask, bool isRoot);

    int CopyFile(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                 const std::string& destinationName, const struct statx& source,
                 const CopyFlags& flags, bool emptyOnly, bool replacing);
    int CopyLink(int sourceDirFd, const std::string& sourceName, int destinationDirFd,
                 const std::string& destinationName, const struct statx& source,
                 const CopyFlags& flags);
    // Applies mode, owner and times to an existing destination entry, never through a link.
    int ApplyMetadata(int destinationDirFd, const std::string& name, const struct statx& source,
                      bool attributes, bool owner, bool timestamps) const;

private:
    enum class Reflink { Unknown, Works, Fails };

    int CopyData(int in, int out, const struct statx& source);
    // Copies only the data extents of a file with holes, so that the copy keeps its holes.
    int CopySparse(int in, int out, std::uint64_t size);
    // Runs create with fresh temporary names until one is free (a user's file may carry one).
    int CreateTemporary(const std::function<int(const std::string&)>& create,
                        std::string& temporary);
    int FinishFile(int in, int out, const struct statx& source, const CopyFlags& flags) const;
    std::string NextTemporaryName();
    // Puts the finished temporary under its real name; replacing: a file of that name exists.
    int Publish(int destinationDirFd, const std::string& temporary,
                const std::string& destinationName, bool replacing);

    const StopSignal& _stop;
    mode_t _umask;
    bool _isRoot;
    std::atomic<std::uint64_t> _sequence{0};
    std::atomic<Reflink> _reflink{Reflink::Unknown};
    std::atomic<bool> _exchange{true};
};

} // namespace quillmere::robocopy
