/*
 * Reads a folder tree into a map of plain values, so that two trees can be compared after either
 * has changed on disk. Take starts at the root and Add calls itself for each folder entry, storing
 * one record per path. Whatever should not count in a comparison is set to zero while reading, so
 * DifferencesTo can compare the fields without exceptions.
 */
#include "support/TreeSnapshot.h"

#include "support/TemporaryFolder.h"

#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere::robocopy::test {

TreeSnapshot TreeSnapshot::Take(const std::string& root, bool directoryTimes) {
    TreeSnapshot snapshot;
    snapshot.Add(root, "", directoryTimes);
    return snapshot;
}

void TreeSnapshot::Add(const std::string& root, const std::string& relative, bool directoryTimes) {
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat info {};
    // A path that cannot be looked up gets no record, so a missing root gives an empty snapshot.
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    Entry entry;
    entry.mode = info.st_mode & 07777;
    entry.writeTime =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (S_ISLNK(info.st_mode)) {
        // Of a link only the target counts; its mode and time are left at zero.
        entry.kind = 'l';
        entry.mode = 0;
        entry.writeTime = 0;
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof(target));
        // readlink adds no terminating zero, so the length decides where the target ends.
        entry.content.assign(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    } else if (S_ISREG(info.st_mode)) {
        entry.kind = 'f';
        entry.content = TemporaryFolder::ReadFile(path);
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = 'd';
        if (!directoryTimes) {
            entry.writeTime = 0;
        }
        // Names are gathered first and the folder closed before descending, so deep trees do not
        // hold one open descriptor per level.
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* item = ::readdir(dir)) {
                const std::string name = item->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            ::closedir(dir);
        }
        for (const auto& name : names) {
            Add(root, relative.empty() ? name : relative + "/" + name, directoryTimes);
        }
    }
    // The root is stored as "." because its relative path is empty. Kinds other than link, file
    // and folder keep '?' but still compare by mode and time.
    _entries[relative.empty() ? "." : relative] = entry;
}

std::string TreeSnapshot::DifferencesTo(const TreeSnapshot& other) const {
    std::ostringstream out;
    // Prints the size, not the bytes: two entries that differ only in content of equal length look
    // the same in the message.
    auto describe = [](const Entry& entry) {
        std::ostringstream text;
        text << entry.kind << " mode " << std::oct << entry.mode << std::dec << " size "
             << entry.content.size() << " time " << entry.writeTime;
        return text.str();
    };
    for (const auto& [path, entry] : _entries) {
        const auto found = other._entries.find(path);
        if (found == other._entries.end()) {
            out << "only in first: " << path << "\n";
        } else if (found->second.kind != entry.kind || found->second.mode != entry.mode ||
                   found->second.content != entry.content ||
                   found->second.writeTime != entry.writeTime) {
            out << "differs: " << path << ": " << describe(entry) << " vs "
                << describe(found->second) << "\n";
        }
    }
    // Paths in both snapshots were compared above, so only the ones missing from the first remain.
    for (const auto& [path, entry] : other._entries) {
        if (!_entries.contains(path)) {
            out << "only in second: " << path << "\n";
        }
    }
    return out.str();
}

} // namespace quillmere::robocopy::test
