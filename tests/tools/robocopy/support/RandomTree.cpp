/*
 * Builds random folder trees and then damages copies of them, drawing every choice from one
 * generator seeded in the constructor. BuildSource recurses through BuildDirectory, which fills a
 * folder with files, subfolders and optional links and records the folder names for
 * SomeDirectoryName. MutateDestination works on an existing tree in passes: files, then folders,
 * then extras. The draws form one sequence, so adding, removing or reordering one changes what a
 * given seed produces from there on.
 */
#include "support/RandomTree.h"

#include "support/TemporaryFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quillmere::robocopy::test {

namespace {

// Distinct even without case, as Windows-style exclusion compares them.
const std::vector<std::string>& NamePool() {
    // The blank after \xfe also ends the escape; a letter b directly behind it would be read as
    // another hex digit.
    static const std::vector<std::string> names{
        "a",           "b c",
        "日本語",      "ファイル 名",
        "x.txt",       "odd\xff\xfe bytes",
        "-dash",       ".hidden",
        "UPPER",       "semi;colon",
        "it's",        "dots..",
        "#hash",       "trailing ",
        "ä ö ü",       "$dollar",
        "paren(1)",    "[br]",
        "tab\tinside", "long_name_with_many_characters_0123456789_abcdefghij"};
    return names;
}

constexpr std::int64_t second = 1000000000;

} // namespace

RandomTree::RandomTree(std::uint64_t seed)
    : _random(seed) {}

// The draw lies in 0 to 99, so Chance(30) holds for 0 to 29.
int RandomTree::Chance(int percent) {
    return static_cast<int>(_random() % 100) < percent;
}

// Draws again until the name is new among those used in the folder, then records it. A folder
// needs at most ten names (five files, three subfolders, two links) and the pool holds twenty, so
// a free one is left to find.
std::string RandomTree::PickName(std::vector<std::string>& used) {
    for (;;) {
        std::string name = NamePool()[_random() % NamePool().size()];
        if (Chance(30)) {
            name += "_" + std::to_string(_random() % 100);
        }
        if (std::find(used.begin(), used.end(), name) == used.end()) {
            used.push_back(name);
            return name;
        }
    }
}

// The result runs from one second to just under 1001 seconds and is positive; the caller adds or
// subtracts it.
std::int64_t RandomTree::OlderOrNewerBy() {
    return second + static_cast<std::int64_t>(_random() % (1000 * second));
}

// Small files dominate to keep trees quick to build: 40% have up to 100 bytes, 30% up to 8 KiB,
// 20% less than 300 KiB, 8% less than 1.5 MiB and 2% less than 3 MiB. A size of 0 is possible in
// each group.
std::size_t RandomTree::RandomSize() {
    const int bucket = static_cast<int>(_random() % 100);
    if (bucket < 40) {
        return _random() % 101;
    }
    if (bucket < 70) {
        return _random() % 8193;
    }
    if (bucket < 90) {
        return _random() % (300 * 1024);
    }
    if (bucket < 98) {
        return _random() % (1536 * 1024);
    }
    return _random() % (3 * 1024 * 1024);
}

std::string RandomTree::RandomContent(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = _random();
        // The last piece may be shorter than eight bytes: a size of 13 copies 8 and then 5.
        std::memcpy(content.data() + i, &value, std::min<std::size_t>(8, size - i));
    }
    return content;
}

std::int64_t RandomTree::RandomTime() {
    // Covers 100 million seconds from second 1600000000 on, with a random nanosecond part. The
    // largest value, about 1.7e18, still fits a signed 64-bit integer.
    return 1600000000 * second + static_cast<std::int64_t>(_random() % (100000000ULL * second));
}

void RandomTree::BuildSource(const std::string& root, bool withLinks) {
    TemporaryFolder::MakeDirectory(root);
    BuildDirectory(root, 0, withLinks);
}

// Names are shared between files, subfolders and links through one list, so no entry replaces
// another. Links come after the files and folders they point to.
void RandomTree::BuildDirectory(const std::string& path, int depth, bool withLinks) {
    std::vector<std::string> used;
    const int files = static_cast<int>(_random() % 6);
    std::vector<std::string> fileNames;
    for (int i = 0; i < files; ++i) {
        const std::string name = PickName(used);
        const std::string file = path + "/" + name;
        TemporaryFolder::WriteFile(file, RandomContent(RandomSize()));
        static const mode_t modes[] = {0644, 0600, 0755, 0444};
        ::chmod(file.c_str(), modes[_random() % 4]);
        // Set after the content, because writing would replace the time.
        TemporaryFolder::SetTime(file, RandomTime());
        fileNames.push_back(name);
    }
    // The root gets up to three subfolders and the next two levels up to two each; at depth 3 the
    // recursion stops.
    const int directories = depth >= 3 ? 0 : static_cast<int>(_random() % (depth == 0 ? 4 : 3));
    std::vector<std::string> directoryNames;
    for (int i = 0; i < directories; ++i) {
        const std::string name = PickName(used);
        TemporaryFolder::MakeDirectory(path + "/" + name);
        BuildDirectory(path + "/" + name, depth + 1, withLinks);
        directoryNames.push_back(name);
        _directoryNames.push_back(name);
    }
    if (withLinks && !fileNames.empty() && Chance(40)) {
        const std::string name = PickName(used);
        // The target is a bare name in the same folder, so the link still works inside a copy of
        // the tree.
        fs::create_symlink(fileNames[_random() % fileNames.size()], path + "/" + name);
        TemporaryFolder::SetTime(path + "/" + name, RandomTime());
    }
    if (withLinks && !directoryNames.empty() && Chance(25)) {
        const std::string name = PickName(used);
        fs::create_directory_symlink(directoryNames[_random() % directoryNames.size()],
                                     path + "/" + name);
        TemporaryFolder::SetTime(path + "/" + name, RandomTime());
    }
    if (Chance(10)) {
        ::chmod(path.c_str(), 0700);
    }
    // Has to come last: each entry created above updates the folder's own time. Subfolders are
    // finished by then, and their later changes would not touch this time anyway.
    TemporaryFolder::SetTime(path, RandomTime());
}

std::string RandomTree::SomeDirectoryName() const {
    // Brackets, stars and question marks mean patterns to rsync but plain letters here.
    for (const auto& name : _directoryNames) {
        if (name.find_first_of("[]*?\\") == std::string::npos) {
            return name;
        }
    }
    // Reached when the tree has no folders or each name holds one of those characters.
    return "no-such-folder";
}

// Paths are collected before anything changes, so that the iteration does not run over entries
// being removed or replaced. Which file gets which draw depends on the order in which the file
// system lists them.
void RandomTree::MutateDestination(const std::string& root, bool withMismatches) {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        // Tested first, since is_directory and is_regular_file follow a link to its target.
        if (it->is_symlink()) {
            continue;
        }
        if (it->is_directory()) {
            directories.push_back(it->path());
        } else if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    std::vector<std::string> touchedDirectories;
    for (const auto& file : files) {
        const std::int64_t time = TemporaryFolder::WriteTime(file);
        const auto size = static_cast<std::size_t>(fs::file_size(file));
        // One draw decides the file's fate: below 10 it is removed, below 18 older, below 26
        // newer, below 32 longer with the same time, below 36 changed unnoticeably, below 40
        // swapped for a folder. Other files, about 60%, stay as they are.
        const int roll = static_cast<int>(_random() % 100);
        if (roll < 10) {
            fs::remove(file);
        } else if (roll < 18) {
            TemporaryFolder::WriteFile(file, RandomContent(RandomSize()));
            // At least a second apart: rsync's --update reads times closer than that as equal.
            TemporaryFolder::SetTime(file, time - OlderOrNewerBy());
        } else if (roll < 26) {
            TemporaryFolder::WriteFile(file, RandomContent(RandomSize()));
            TemporaryFolder::SetTime(file, time + OlderOrNewerBy());
        } else if (roll < 32) {
            // Longer by 1 to 100 bytes, so the size differs for certain while the time does not.
            TemporaryFolder::WriteFile(file, RandomContent(size + 1 + _random() % 100));
            TemporaryFolder::SetTime(file, time);
        } else if (roll < 36 && size > 0) {
            // Same size and time, other bytes: a quick check cannot tell, so both keep it.
            TemporaryFolder::WriteFile(file, RandomContent(size));
            TemporaryFolder::SetTime(file, time);
        } else if (roll < 40 && withMismatches) {
            fs::remove(file);
            // WriteFile creates the missing parent, which turns the old file name into a folder.
            TemporaryFolder::WriteFile(file + "/inside", "folder where a file was");
        } else {
            continue;
        }
        touchedDirectories.push_back(fs::path(file).parent_path());
    }
    for (const auto& directory : directories) {
        // A folder may already be gone with a parent handled earlier in this loop.
        if (directory == root || !fs::exists(directory)) {
            continue;
        }
        const int roll = static_cast<int>(_random() % 100);
        if (roll < 8) {
            fs::remove_all(directory);
        } else if (roll < 12 && withMismatches) {
            fs::remove_all(directory);
            TemporaryFolder::WriteFile(directory, "file where a folder was");
        }
    }
    std::vector<std::string> remaining;
    for (const auto& directory : directories) {
        // Leaves out folders that were removed or are now files, as nothing can be created below
        // those.
        if (fs::is_directory(fs::symlink_status(directory))) {
            remaining.push_back(directory);
        }
    }
    // With the root in the list it is not empty, so the remainder below has a divisor.
    remaining.push_back(root);
    const int extras = static_cast<int>(_random() % 6);
    for (int i = 0; i < extras; ++i) {
        const std::string& directory = remaining[_random() % remaining.size()];
        // No pool name starts this way and the number is unique, so an extra does not overwrite an
        // entry from the source.
        const std::string name = "extra " + std::to_string(i);
        if (Chance(30)) {
            TemporaryFolder::WriteFile(directory + "/" + name + "/nested/file",
                                       RandomContent(RandomSize()));
        } else {
            TemporaryFolder::WriteFile(directory + "/" + name, RandomContent(RandomSize()));
        }
    }
}

} // namespace quillmere::robocopy::test
