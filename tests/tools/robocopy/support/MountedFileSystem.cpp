/*
 * Makes file systems for tests by running the system's mkfs, mount and umount programs through
 * ProgramRunner. A factory method constructs the object, formats an image where one is to be made,
 * and then calls Mount. The error text doubles as the state: while it is empty the object counts
 * as mounted and its destructor unmounts. A step that fails therefore has to set it, and Mount
 * does nothing once it is set.
 */
#include "support/MountedFileSystem.h"

#include "support/ProgramRunner.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quillmere::robocopy::test {

MountedFileSystem::MountedFileSystem(std::string image, std::string mountPoint)
    : _image(std::move(image))
    , _mountPoint(std::move(mountPoint)) {
    std::filesystem::create_directories(_mountPoint);
    if (::geteuid() != 0) {
        _error = "mounting a file system needs root";
    }
}

// The source is marked with an error so that its destructor does not unmount what the new object
// now owns.
MountedFileSystem::MountedFileSystem(MountedFileSystem&& other) noexcept
    : _image(std::move(other._image))
    , _mountPoint(std::move(other._mountPoint))
    , _error(std::move(other._error)) {
    other._error = "moved";
}

MountedFileSystem::~MountedFileSystem() {
    if (Mounted()) {
        ProgramRunner::Run("umount", {_mountPoint});
    }
}

// The shell takes the word after the script as $0, so $@ starts at -t. Standard error joins
// standard output because Run collects only the latter, and exec makes the exit code mount's own.
void MountedFileSystem::Mount(const std::string& source, const std::string& type,
                              const std::string& options) {
    if (!_error.empty()) {
        return;
    }
    // Through a shell, for mount's own message on why it failed.
    std::vector<std::string> arguments{"-c", "exec mount \"$@\" 2>&1", "mount", "-t", type};
    if (!options.empty()) {
        arguments.insert(arguments.end(), {"-o", options});
    }
    arguments.insert(arguments.end(), {source, _mountPoint});
    if (const auto result = ProgramRunner::Run("sh", arguments); result.exitCode != 0) {
        std::string reason = result.output;
        while (!reason.empty() && reason.back() == '\n') {
            reason.pop_back();
        }
        _error = "mount -t " + type + " is not possible here: " + reason;
    }
}

MountedFileSystem MountedFileSystem::NewImage(const std::string& image,
                                              const std::string& mountPoint,
                                              const std::string& type, int megabytes,
                                              const std::string& options) {
    MountedFileSystem mounted(image, mountPoint);
    if (!mounted._error.empty()) {
        return mounted;
    }
    std::ofstream{image};
    // Grows the empty file without writing data. The cast comes before the shift, so 2048 MiB and
    // more do not overflow an int; 64 gives 67108864 bytes.
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(megabytes) << 20);
    if (ProgramRunner::Run("mkfs." + type, {"-q", "-F", image}).exitCode != 0) {
        mounted._error = "mkfs." + type + " is missing or failed";
        return mounted;
    }
    mounted.Mount(image, type, options.empty() ? "loop" : "loop," + options);
    return mounted;
}

MountedFileSystem MountedFileSystem::ExistingImage(const std::string& image,
                                                   const std::string& mountPoint) {
    MountedFileSystem mounted(image, mountPoint);
    // Read-write, so that the journal is replayed as after a restart.
    mounted.Mount(image, "auto", "loop");
    return mounted;
}

MountedFileSystem MountedFileSystem::Memory(const std::string& type,
                                            const std::string& mountPoint) {
    MountedFileSystem mounted({}, mountPoint);
    // A memory file system has no device, so its type name is passed as the source.
    mounted.Mount(type, type, {});
    return mounted;
}

void MountedFileSystem::CopyImageTo(const std::string& copy) const {
    ProgramRunner::Run("cp", {"--sparse=always", _image, copy});
}

} // namespace quillmere::robocopy::test
