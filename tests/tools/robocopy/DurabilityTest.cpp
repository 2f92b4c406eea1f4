// What a run that ends abruptly leaves behind: a power cut after a mirror or a move, a killed
// run's temporaries, and the names that do or do not prove a temporary ours.
//
// A power cut is an ext4 image on a loop device, copied a few seconds after the run without any
// sync: the loop device writes into the image file only what the file system has written to
// its disk, so the copy holds what a disk would hold after losing power. The file system
// commits its journal every second (commit=1) while data waits in memory for the kernel's
// write-back (30 s by default), so a copy taken two seconds later holds every new name, and
// only the data that was made durable before it.
#include "support/MountedFileSystem.h"
#include "support/PathFacts.h"
#include "support/ProgramRunner.h"
#include "support/TemporaryFolder.h"
#include "support/TreeSnapshot.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillmere::robocopy::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> quiet = {"/NP", "/NJH", "/NJS", "/NFL", "/NDL", "/R:0", "/W:0"};
const std::string oldVersion(20000, 'o');
const std::string newVersion(30000, 'n');
constexpr int updatedFiles = 300;
constexpr int newFiles = 50;

std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& switches) {
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.insert(arguments.end(), quiet.begin(), quiet.end());
    return arguments;
}

// "old", "new", "absent", or "torn (<size> bytes)" for anything else.
std::string VersionOf(const std::string& path) {
    if (!Exists(path)) {
        return "absent";
    }
    const std::string content = TemporaryFolder::ReadFile(path);
    if (content == oldVersion) {
        return "old";
    }
    if (content == newVersion) {
        return "new";
    }
    return "torn (" + std::to_string(content.size()) + " bytes)";
}

class PowerCut : public testing::Test {
protected:
    // A fresh ext4 image mounted at folder/<name>; the test skips where none can be made.
    MountedFileSystem& Disk(const std::string& name) {
        _disks.emplace(name, MountedFileSystem::NewImage(folder / (name + ".img"), folder / name,
                                                         "ext4", 128, "commit=1"));
        return _disks.at(name);
    }

    // The disk as a power cut two seconds after the run leaves it, mounted at <name>-cut.
    const MountedFileSystem& CutPower(const std::string& name) {
        _disks.at(name).CopyImageTo(folder / (name + "-cut.img"));
        const std::string copy = name + "-cut";
        _disks.emplace(copy,
                       MountedFileSystem::ExistingImage(folder / (copy + ".img"), folder / copy));
        return _disks.at(copy);
    }

    static void WaitForTheJournal() { std::this_thread::sleep_for(std::chrono::seconds(2)); }

    TemporaryFolder folder;

private:
    std::map<std::string, MountedFileSystem> _disks;
};

struct MirrorCase {
    const char* name;
    bool engine; // false: rsync, the control
    std::vector<std::string> switches;
};

class MirrorPowerCut : public PowerCut, public testing::WithParamInterface<MirrorCase> {};

// After a power cut every file under its real name is its old or its new version. rsync, the
// control, keeps the files it replaces (ext4 flushes a file renamed over another), and its new
// files are reported only.
TEST_P(MirrorPowerCut, LeavesEveryFileOldOrNew) {
    const auto& row = GetParam();
    auto& disk = Disk("disk");
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Error();
    }
    for (int i = 0; i < updatedFiles; ++i) {
        const std::string name = "/f" + std::to_string(i);
        TemporaryFolder::WriteFile(disk / ("dst" + name), oldVersion);
        TemporaryFolder::SetTime(disk / ("dst" + name), 1600000000LL * 1000000000);
        TemporaryFolder::WriteFile(disk / ("src" + name), newVersion);
    }
    for (int i = 0; i < newFiles; ++i) {
        TemporaryFolder::WriteFile(disk / ("src/new" + std::to_string(i)), newVersion);
    }
    ::sync();

    const auto result =
        row.engine ? ProgramRunner::RunRobocopy(With({disk / "src", disk / "dst"}, row.switches))
                   : ProgramRunner::Run("rsync", {"-a", "--delete", disk / "src/", disk / "dst/"});
    ASSERT_LT(result.exitCode, row.engine ? 8 : 1) << result.output;
    WaitForTheJournal();
    const auto& cut = CutPower("disk");
    ASSERT_TRUE(cut.Mounted()) << cut.Error();

    std::map<std::string, int> updated;
    std::map<std::string, int> added;
    for (int i = 0; i < updatedFiles; ++i) {
        ++updated[VersionOf(cut / ("dst/f" + std::to_string(i)))];
    }
    for (int i = 0; i < newFiles; ++i) {
        ++added[VersionOf(cut / ("dst/new" + std::to_string(i)))];
    }
    std::string summary;
    for (const auto& [version, count] : updated) {
        summary += " replaced " + version + ": " + std::to_string(count) + ";";
        EXPECT_TRUE(version == "old" || version == "new") << count << " files are " << version;
    }
    for (const auto& [version, count] : added) {
        summary += " added " + version + ": " + std::to_string(count) + ";";
        if (row.engine) {
            EXPECT_TRUE(version == "absent" || version == "new")
                << count << " new files are " << version;
        }
    }
    RecordProperty("versions", summary);
    std::cout << row.name << ":" << summary << "\n";
}

INSTANTIATE_TEST_SUITE_P(Table, MirrorPowerCut,
                         testing::Values(MirrorCase{"engine", true, {"/MIR"}},
                                         MirrorCase{"engine_threads", true, {"/MIR", "/MT:8"}},
                                         MirrorCase{"rsync_control", false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MoveCase {
    const char* name;
    bool engine; // false: rsync --remove-source-files, the control
    std::vector<std::string> switches;
};

class MovePowerCut : public PowerCut, public testing::WithParamInterface<MoveCase> {};

// A move to another file system deletes a source only once its copy is on the disk: after a
// power cut every file is complete on one side at least. rsync, the control, is reported only.
TEST_P(MovePowerCut, KeepsEveryFileOnOneSide) {
    const auto& row = GetParam();
    auto& from = Disk("from");
    auto& to = Disk("to");
    if (!from.Mounted() || !to.Mounted()) {
        GTEST_SKIP() << (from.Mounted() ? to.Error() : from.Error());
    }
    std::vector<std::string> names;
    for (int i = 0; i < updatedFiles; ++i) {
        names.push_back("d" + std::to_string(i % 3) + "/f" + std::to_string(i));
        TemporaryFolder::WriteFile(from / ("src/" + names.back()), newVersion);
    }
    ::sync();

    const auto result =
        row.engine ? ProgramRunner::RunRobocopy(With({from / "src", to / "dst"}, row.switches))
                   : ProgramRunner::Run(
                         "rsync", {"-a", "--remove-source-files", from / "src/", to / "dst/"});
    ASSERT_LT(result.exitCode, row.engine ? 8 : 1) << result.output;
    ASSERT_FALSE(Exists(from / ("src/" + names.front())));
    WaitForTheJournal();
    const auto& copies = CutPower("to");
    const auto& sources = CutPower("from");
    ASSERT_TRUE(copies.Mounted() && sources.Mounted()) << copies.Error() << sources.Error();

    int lost = 0;
    for (const auto& name : names) {
        if (VersionOf(copies / ("dst/" + name)) != "new" &&
            VersionOf(sources / ("src/" + name)) != "new") {
            ++lost;
        }
    }
    RecordProperty("lost", lost);
    std::cout << row.name << ": " << lost << " of " << names.size() << " files lost\n";
    if (row.engine) {
        EXPECT_EQ(lost, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MovePowerCut,
                         testing::Values(MoveCase{"mov", true, {"/E", "/MOV"}},
                                         MoveCase{"move_threads", true, {"/E", "/MOVE", "/MT:8"}},
                                         MoveCase{"rsync_control", false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files wait for their flush after their folder's line is out, and one worker goes on to the
// next folder meanwhile: each file's line still follows its own folder's line.
TEST(DeferredNames, KeepEachFileLineUnderItsFolder) {
    TemporaryFolder folder;
    auto disk = MountedFileSystem::NewImage(folder / "disk.img", folder / "disk", "ext4", 64, "");
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Error();
    }
    const std::map<std::string, std::string> folderOf = {
        {"in_a", "a/"}, {"in_b", "a/b/"}, {"in_c", "a/b/c/"}, {"in_d", "d/"}};
    for (const auto& [name, path] : folderOf) {
        TemporaryFolder::WriteFile(disk / ("src/" + path + name), name);
    }
    const auto result = ProgramRunner::RunRobocopy(
        {disk / "src", disk / "dst", "/E", "/NP", "/NJH", "/NJS", "/R:0", "/W:0"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    std::string current;
    int files = 0;
    for (std::size_t at = 0, end = 0; at < result.output.size(); at = end + 1) {
        end = result.output.find('\n', at);
        const std::string line = result.output.substr(at, end - at);
        const std::string last = line.substr(line.rfind('\t') + 1);
        if (line.ends_with("/")) {
            current = last;
        } else if (line.find("New File") != std::string::npos) {
            ++files;
            EXPECT_EQ(current, disk / ("src/" + folderOf.at(last))) << result.output;
        }
    }
    EXPECT_EQ(files, 4) << result.output;
}

// Each batch waiting for its flush keeps its folder open. Under a service's usual limit of
// 1,024 open files a chain of 1,000 folders with a file in each, copied by 8 workers, hands
// over far more batches than the limit leaves room for, and is still copied whole.
TEST(DeferredNames, StayWithinTheOpenFileLimit) {
    TemporaryFolder folder;
    auto disk = MountedFileSystem::NewImage(folder / "disk.img", folder / "disk", "ext4", 64, "");
    const std::string root = disk.Mounted() ? disk.Path() : folder.Path();
    std::string level = root + "/src";
    for (int i = 0; i < 1000; ++i) {
        level += "/d";
        TemporaryFolder::WriteFile(level + "/f", std::to_string(i));
    }
    std::vector<std::string> command{"--nofile=1024", ProgramRunner::Robocopy()};
    for (const auto& argument : With({root + "/src", root + "/dst"}, {"/E", "/MT:8"})) {
        command.push_back(argument);
    }
    const auto result = ProgramRunner::Run("prlimit", command);
    EXPECT_EQ(result.exitCode, 1) << result.output.substr(0, 3000);
    EXPECT_EQ(TreeSnapshot::Take(root + "/src", false)
                  .DifferencesTo(TreeSnapshot::Take(root + "/dst", false)),
              "");
}

// ---- temporaries --------------------------------------------------------------------------

// The name the engine gives a finished file that waits for its real name.
std::string NameFromIdentity(pid_t writer, const std::string& path) {
    struct statx info {};
    ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info);
    return ".~robocopy-" + std::to_string(writer) + "-" + std::to_string(info.stx_ino) + "-" +
           std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec) +
           ".tmp";
}

struct LeftoverCase {
    const char* name;
    // Puts a file named like a temporary into dst and returns its name.
    std::function<std::string(const TemporaryFolder&)> fixture;
    bool removed;
};

class Leftovers : public testing::TestWithParam<LeftoverCase> {};

// Only a file whose name is made from its own inode and birth time is certainly one the engine
// wrote; it is removed without /PURGE. Anything else named like a temporary is a user's file.
TEST_P(Leftovers, AreRemovedOnlyWhenProvablyOurs) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/a.txt", "a");
    TemporaryFolder::WriteFile(folder / "dst/a.txt", "a");
    TemporaryFolder::SetTime(folder / "src/a.txt", 1700000000LL * 1000000000);
    TemporaryFolder::SetTime(folder / "dst/a.txt", 1700000000LL * 1000000000);
    const std::string name = row.fixture(folder);
    struct statx probe {};
    ::statx(AT_FDCWD, (folder / ("dst/" + name)).c_str(), 0, STATX_BTIME, &probe);
    if ((probe.stx_mask & STATX_BTIME) == 0) {
        GTEST_SKIP() << "this file system keeps no birth times";
    }

    const auto result = ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, {"/E"}));
    EXPECT_EQ(result.exitCode, row.removed ? 0 : 2) << result.output;
    EXPECT_EQ(Exists(folder / ("dst/" + name)), !row.removed);
}

// A process id above the kernel's maximum: its writer is certainly gone.
constexpr pid_t goneWriter = 999999999;

INSTANTIATE_TEST_SUITE_P(
    Table, Leftovers,
    testing::Values(LeftoverCase{"named_after_itself",
                                 [](const TemporaryFolder& f) {
                                     TemporaryFolder::WriteFile(f / "dst/x", "complete copy");
                                     const std::string name =
                                         NameFromIdentity(goneWriter, f / "dst/x");
                                     fs::rename(f / "dst/x", f / ("dst/" + name));
                                     return name;
                                 },
                                 true},
                    LeftoverCase{"writer_still_running",
                                 [](const TemporaryFolder& f) {
                                     TemporaryFolder::WriteFile(f / "dst/x", "being written");
                                     const std::string name =
                                         NameFromIdentity(::getpid(), f / "dst/x");
                                     fs::rename(f / "dst/x", f / ("dst/" + name));
                                     return name;
                                 },
                                 false},
                    LeftoverCase{"copy_of_a_leftover",
                                 [](const TemporaryFolder& f) {
                                     TemporaryFolder::WriteFile(f / "x", "restored from a backup");
                                     const std::string name = NameFromIdentity(goneWriter, f / "x");
                                     fs::copy_file(f / "x", f / ("dst/" + name));
                                     return name;
                                 },
                                 false},
                    LeftoverCase{"with_a_second_name",
                                 [](const TemporaryFolder& f) {
                                     TemporaryFolder::WriteFile(f / "dst/x", "also kept elsewhere");
                                     const std::string name =
                                         NameFromIdentity(goneWriter, f / "dst/x");
                                     fs::rename(f / "dst/x", f / ("dst/" + name));
                                     fs::create_hard_link(f / ("dst/" + name), f / "kept");
                                     return name;
                                 },
                                 false},
                    LeftoverCase{"sequence_name",
                                 [](const TemporaryFolder& f) {
                                     const std::string name =
                                         ".~robocopy-" + std::to_string(goneWriter) + "-1.tmp";
                                     TemporaryFolder::WriteFile(f / ("dst/" + name), "user data");
                                     return name;
                                 },
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A killed copy (no /PURGE) leaves nothing behind once the next run is done, and a user's file
// named like a temporary stays. On a disk that keeps its data, files wait under temporary names
// until their data is durable, so a kill usually finds some.
TEST(Temporaries, OfAKilledRunAreGoneAfterTheNextCopy) {
    TemporaryFolder folder;
    auto disk = MountedFileSystem::NewImage(folder / "disk.img", folder / "disk", "ext4", 256, "");
    const std::string root = disk.Mounted() ? disk.Path() : folder.Path();
    const std::string block(48 * 1024, 'b');
    for (int i = 0; i < 2000; ++i) {
        TemporaryFolder::WriteFile(
            root + "/src/d" + std::to_string(i % 20) + "/f" + std::to_string(i), block);
    }
    const std::string lookAlike = root + "/dst/.~robocopy-" + std::to_string(goneWriter) + "-7.tmp";
    TemporaryFolder::WriteFile(lookAlike, "user data");
    const auto arguments = With({root + "/src", root + "/dst"}, {"/E", "/MT:4"});
    const pid_t pid = ProgramRunner::Start(ProgramRunner::Robocopy(), arguments, folder / "out");
    // Killed once it has temporaries, unless it ends first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    bool ended = false;
    while (!ended && Temporaries(root + "/dst").size() < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ProgramRunner::Wait(pid);
    }
    std::cout << Temporaries(root + "/dst").size() - 1 << " temporaries left by the kill\n";

    const auto result = ProgramRunner::RunRobocopy(arguments);
    EXPECT_EQ(result.exitCode & ~(1 | 2), 0) << result.output;
    EXPECT_EQ(Temporaries(root + "/dst"), std::vector<std::string>{lookAlike});
    fs::remove(lookAlike);
    EXPECT_EQ(TreeSnapshot::Take(root + "/src", false)
                  .DifferencesTo(TreeSnapshot::Take(root + "/dst", false)),
              "");
}

// Where the file system has no unnamed files, files are written under ordinary temporary names,
// which only the owner can open until the file is complete.
TEST(Temporaries, NamedWhereTheFileSystemHasNoUnnamedFiles) {
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/new.txt", "new");
    TemporaryFolder::WriteFile(folder / "src/sub/replaced.txt", "newer");
    TemporaryFolder::WriteFile(folder / "dst/sub/replaced.txt", "old");
    TemporaryFolder::SetTime(folder / "dst/sub/replaced.txt", 1600000000LL * 1000000000);
    ::chmod((folder / "src/new.txt").c_str(), 0640);
    std::vector<std::string> command{ProgramRunner::Robocopy()};
    for (const auto& argument : With({folder / "src", folder / "dst"}, {"/E"})) {
        command.push_back(argument);
    }
    const auto result = ProgramRunner::Run(WITHOUT_UNNAMED_FILES, command);
    if (result.exitCode == 125 || result.exitCode == 126) {
        GTEST_SKIP() << "no seccomp filter can be installed here to refuse unnamed files";
    }
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(TreeSnapshot::Take(folder / "src", false)
                  .DifferencesTo(TreeSnapshot::Take(folder / "dst", false)),
              "");
    EXPECT_EQ(Temporaries(folder / "dst"), std::vector<std::string>{});
}

} // namespace
