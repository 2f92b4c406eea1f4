#pragma once

#include <string>

namespace quillmere::robocopy::test {

// A file system mounted for one test and unmounted with the object: an image file on a loop
// device (ext4 and the like) or a memory file system (ramfs). Needs root; Error() says why a
// mount could not be made, for the test to skip with.
class MountedFileSystem {
public:
    // Makes a file system of `type` in `image` (megabytes large) and mounts it at `mountPoint`.
    static MountedFileSystem NewImage(const std::string& image, const std::string& mountPoint,
                                      const std::string& type, int megabytes,
                                      const std::string& options);
    // Mounts an image made before, such as a copy taken by CopyImageTo.
    static MountedFileSystem ExistingImage(const std::string& image, const std::string& mountPoint);
    static MountedFileSystem Memory(const std::string& type, const std::string& mountPoint);

    MountedFileSystem(MountedFileSystem&& other) noexcept;
    MountedFileSystem& operator=(MountedFileSystem&&) = delete;
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;
    ~MountedFileSystem();

    bool Mounted() const { return _error.empty(); }
    const std::string& Error() const { return _error; }
    const std::string& Path() const { return _mountPoint; }
    std::string operator/(const std::string& relative) const {
        return _mountPoint + "/" + relative;
    }
    // Copies the image file as the disk holds it at this moment, flushing nothing first: what
    // the file system's writes have reached is exactly what a power cut would leave.
    void CopyImageTo(const std::string& copy) const;

private:
    MountedFileSystem(std::string image, std::string mountPoint);
    void Mount(const std::string& source, const std::string& type, const std::string& options);

    std::string _image;
    std::string _mountPoint;
    std::string _error;
};

} // namespace quillmere::robocopy::test
