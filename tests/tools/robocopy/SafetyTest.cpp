// The engine where a user's data is at stake: unreadable source folders, roots inside each
// other, source links into the destination, moves onto the same file, the run's own log, names
// that look like its temporaries, sparse files, odd names, file-size limits, trees deeper than a
// path can name or than the open-file limit allows, file systems mounted in the destination and
// a destination that runs out of space.
// Permission cases run the engine as an unprivileged user on files that user owns; mount cases
// need root and are skipped, with the reason, where mounting is not allowed.
#include "support/PathFacts.h"
#include "support/ProgramRunner.h"
#include "support/TemporaryFolder.h"
#include "support/TreeSnapshot.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere::robocopy::test;
namespace fs = std::filesystem;

namespace {

// Shared switches for runs whose output is searched. Without /NJH and /NJS the header and summary
// would put text of their own into the output, and /R:0 with /W:0 makes a failing file report at
// once instead of being tried again. Tests that need the summary or the header spell out their own
// switches.
const std::vector<std::string> quiet = {"/NP", "/NJH", "/NJS", "/R:0", "/W:0"};
// Kept as text because it goes into the argument lists of chown and setpriv; being a number, it
// needs no account of that name on the machine.
const std::string nobody = "65534";

// Takes the paths by value and extends that copy: paths first, then the switches of the case, then
// the quiet ones. With({"src", "dst"}, {"/MIR"}) gives src dst /MIR /NP /NJH /NJS /R:0 /W:0. A
// caller that wants a different retry count appends it afterwards, so that it comes last.
std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& switches) {
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.insert(arguments.end(), quiet.begin(), quiet.end());
    return arguments;
}

// Runs the engine as an unprivileged user: as root every permission check passes.
ProgramRunner::Result RunAsNobody(const TemporaryFolder& folder,
                                  const std::vector<std::string>& arguments) {
    // The whole tree changes hands so that the owner bits of a mode decide what the engine may do.
    // Otherwise a case such as 0311 would be judged by its last digit, which lacks the owner's
    // write permission.
    ProgramRunner::Run("chown", {"-R", nobody + ":" + nobody, folder.Path()});
    // Both ids are dropped together, and --clear-groups removes the caller's supplementary groups,
    // which could otherwise still grant access through the group bits. The engine and its
    // arguments follow as the command that setpriv executes.
    std::vector<std::string> command{"--reuid=" + nobody, "--regid=" + nobody, "--clear-groups",
                                     ProgramRunner::Robocopy()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ProgramRunner::Run("setpriv", command);
}

// Builds a pattern for one complete error line: it must begin the output or follow a newline, and
// end right after the path. For code 5 it accepts "2026/01/01 00:00:00 ERROR 5 (0x00000005) " plus
// action, path and newline. Action and path become part of the expression as they are, so pass
// text whose characters still match themselves there.
std::regex ErrorLine(int code, const std::string& action, const std::string& path) {
    return std::regex(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR )" + std::to_string(code) +
                      R"( \(0x[0-9A-F]{8}\) )" + action + " " + path + "\n");
}

// A file system mounted on a folder for one test and unmounted (lazily, so that nothing a
// failing test left open keeps it) when the object goes. Declare it after the TemporaryFolder
// it lives in.
class ScopedMount {
public:
    // Tries the mount and records the outcome instead of failing, so a test can ask Mounted() and
    // skip with Reason(). The arguments are everything mount needs except the target, which is
    // appended last.
    ScopedMount(const std::vector<std::string>& arguments, const std::string& target)
        : _target(target) {
        // The mount point has to exist before mount is called.
        TemporaryFolder::MakeDirectory(target);
        std::vector<std::string> command = arguments;
        command.push_back(target);
        const auto result = ProgramRunner::Run("mount", command);
        _mounted = result.exitCode == 0;
        if (!_mounted) {
            _reason = "cannot mount here (mount exited " + std::to_string(result.exitCode) + ")";
        }
    }
    // Locals are destroyed in reverse order, so an object declared after its TemporaryFolder
    // unmounts before that folder is removed. After a failed mount there is nothing of ours to
    // detach, and umount is not run.
    ~ScopedMount() {
        if (_mounted) {
            ProgramRunner::Run("umount", {"-l", _target});
        }
    }
    // One object stands for one mount; a copy would run umount a second time, or while the first
    // object still relies on the mount.
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool Mounted() const { return _mounted; }
    const std::string& Reason() const { return _reason; }

private:
    std::string _target;
    bool _mounted = false;
    std::string _reason;
};

// ---- a source folder that cannot be read completely -------------------------------------

struct UnreadableCase {
    const char* name;
    const char* folder; // below src, "" for the root
    // Given to the source folder after the first mirror has made the backup, so the second run
    // meets a folder that was readable before.
    unsigned mode;
    // True where the source root itself is locked: the run then ends with 16 and changes nothing,
    // rather than mirroring what it can and ending with 2 | 8.
    bool fatal;
};

class UnreadableSource : public testing::TestWithParam<UnreadableCase> {};

// Whatever could not be read is not absent: its backup stays, the run fails, and the backup
// folder keeps a usable mode.
TEST_P(UnreadableSource, KeepsItsBackupAndFails) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    // For the root rows the name is empty and this becomes "src/"; the doubled slash in the paths
    // built from it below names the same file.
    const std::string locked = folder / ("src/" + std::string(row.folder));
    TemporaryFolder::WriteFile(locked + "/inner/data.txt", "only here");
    TemporaryFolder::WriteFile(folder / "src/ok/new.txt", "new");
    // Makes the backup while everything is still readable. The rest of the test means nothing
    // without it, hence the assertion: exit code 1 says that files were copied and nothing else
    // happened.
    ASSERT_EQ(ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, {"/MIR"})).exitCode,
              1);
    // Added after the first mirror, so the second run has one genuine Extra to purge in a folder
    // it can read.
    TemporaryFolder::WriteFile(folder / "dst/ok/gone.txt", "extra in a readable folder");
    ::chmod(locked.c_str(), row.mode);
    const std::string lockedCopy = folder / ("dst/" + std::string(row.folder));
    // Remembered because copying the locked mode, for instance 0000, onto the backup folder would
    // make the backup unusable as well.
    const unsigned copyMode = Mode(lockedCopy);
    // Taken after gone.txt was added: in the fatal rows even that Extra has to survive.
    const auto before = TreeSnapshot::Take(folder / "dst", true);

    const auto result = RunAsNobody(folder, With({folder / "src", folder / "dst"}, {"/MIR"}));
    ::chmod(locked.c_str(), 0755);

    EXPECT_EQ(TemporaryFolder::ReadFile(lockedCopy + "/inner/data.txt"), "only here");
    EXPECT_EQ(Mode(lockedCopy), copyMode);
    if (row.fatal) {
        EXPECT_EQ(result.exitCode, 16) << result.output;
        EXPECT_EQ(before.DifferencesTo(TreeSnapshot::Take(folder / "dst", true)), "");
        EXPECT_TRUE(std::regex_search(result.output,
                                      ErrorLine(5, "Accessing Source Directory", folder / "src/")))
            << result.output;
        return;
    }
    // 2 stands for the purged gone.txt and 8 for the folder that could not be read. Bit 1 is
    // absent because ok/new.txt was already copied by the first mirror.
    EXPECT_EQ(result.exitCode, 2 | 8) << result.output;
    EXPECT_FALSE(Exists(folder / "dst/ok/gone.txt")) << "readable folders are still mirrored";
    EXPECT_TRUE(
        std::regex_search(result.output, ErrorLine(5, "Scanning Source Directory", locked + "/")))
        << result.output;
}

// The modes fail at different steps for the owner. 0644 lets names be listed but nothing below be
// opened, 0311 lets known names be opened but not listed, and 0000 allows neither. A reader that
// checks just the listing would take the 0644 folder for one whose contents have vanished.
INSTANTIATE_TEST_SUITE_P(Table, UnreadableSource,
                         testing::Values(UnreadableCase{"listed_not_entered", "sub", 0644, false},
                                         UnreadableCase{"no_access", "sub", 0000, false},
                                         UnreadableCase{"entered_not_listed", "sub", 0311, false},
                                         UnreadableCase{"deeper", "ok/deep", 0644, false},
                                         UnreadableCase{"root_listed_not_entered", "", 0644, true},
                                         UnreadableCase{"root_no_access", "", 0000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- roots inside each other --------------------------------------------------------------

struct NestedCase {
    const char* name;
    const char* source;       // below the destination "top"
    const char* insideSource; // a folder in the source that leads back to the source itself
    std::vector<std::string> switches;
};

class SourceInsideDestination : public testing::TestWithParam<NestedCase> {};

// Where a destination folder is the source itself, the run neither writes nor deletes there.
TEST_P(SourceInsideDestination, NeverChangesTheSource) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    const std::string top = folder / "top";
    // For the row "x" the source is top/x and the destination is top. The source's own subfolder x
    // then maps to top/x, which is the source again; with "a/b" the same meeting happens two
    // levels down.
    const std::string source = top + "/" + row.source;
    TemporaryFolder::WriteFile(source + "/keep.txt", "source file");
    TemporaryFolder::WriteFile(source + "/" + row.insideSource + "/inner.txt", "inner");
    TemporaryFolder::WriteFile(top + "/unrelated.txt", "extra in the destination");
    const auto before = TreeSnapshot::Take(source, true);

    const auto result = ProgramRunner::RunRobocopy(With({source, top}, row.switches));

    EXPECT_EQ(before.DifferencesTo(TreeSnapshot::Take(source, true)), "") << result.output;
    // The folder that leads back is counted as a failure, bit 8, but does not abort the run: the
    // code stays below 16, and keep.txt still arrives in the destination root.
    EXPECT_EQ(result.exitCode & 8, 8) << result.output;
    EXPECT_LT(result.exitCode, 16) << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(top + "/keep.txt"), "source file");
}

INSTANTIATE_TEST_SUITE_P(Table, SourceInsideDestination,
                         testing::Values(NestedCase{"own_name_mirror", "x", "x", {"/MIR"}},
                                         NestedCase{"own_name_copy", "x", "x", {"/E"}},
                                         NestedCase{
                                             "two_levels_mirror", "a/b", "a/b", {"/MIR", "/MT:4"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a purge that would reach into the source ----------------------------------------------

struct PurgeIntoSourceCase {
    const char* name;
    const char* destination; // below the temporary folder
    // The link gives the destination a path that shows no relation to src, so the nesting can be
    // found by resolving the folders but not by comparing their names.
    bool throughLink;        // the destination is a link to src/sub
    std::vector<std::string> switches;
};

class PurgeIntoSource : public testing::TestWithParam<PurgeIntoSourceCase> {};

// Mirroring into the source or a folder inside it would purge source files as Extras: the run is
// refused before the destination is touched, as a move onto the source is.
TEST_P(PurgeIntoSource, IsRefusedAndTouchesNothing) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/a.txt", "a");
    TemporaryFolder::WriteFile(folder / "src/sub/b.txt", "only in sub");
    if (row.throughLink) {
        fs::create_directory_symlink(folder / "src/sub", folder / row.destination);
    }
    // Covers the whole source and not just the destination inside it, so a change beside the
    // destination is noticed too.
    const auto before = TreeSnapshot::Take(folder / "src", true);

    const auto result =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / row.destination}, row.switches));

    // 16 is the code of a run that did no work, as opposed to 8, where some items failed. The
    // "ERROR : " text checked below tells the user why.
    EXPECT_EQ(result.exitCode, 16) << result.output;
    EXPECT_EQ(before.DifferencesTo(TreeSnapshot::Take(folder / "src", true)), "") << result.output;
    EXPECT_NE(result.output.find("ERROR : "), std::string::npos) << result.output;
}

// The rows vary how the purge is asked for and how the destination is reached. /E with /PURGE
// amounts to /MIR, "src/sub/new" does not exist when the run starts, and the /L row expects the
// refusal even though a listing would delete nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PurgeIntoSource,
    testing::Values(
        PurgeIntoSourceCase{"mirror_into_a_subfolder", "src/sub", false, {"/MIR"}},
        PurgeIntoSourceCase{"purge_into_a_subfolder", "src/sub", false, {"/E", "/PURGE"}},
        PurgeIntoSourceCase{"mirror_through_a_link", "link", true, {"/MIR", "/MT:4"}},
        PurgeIntoSourceCase{"mirror_into_a_new_folder_inside", "src/sub/new", false, {"/MIR"}},
        PurgeIntoSourceCase{"mirror_onto_itself", "src", false, {"/MIR"}},
        PurgeIntoSourceCase{"listing_only", "src/sub", false, {"/MIR", "/L"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- source links into the destination ----------------------------------------------------

struct SourceLinkCase {
    const char* name;
    const char* link;   // below src
    const char* target; // below dst, "" for the destination itself
    bool purgesRest;    // the run still purges an Extra the source does not reach
};

class SourceLinkIntoDestination : public testing::TestWithParam<SourceLinkCase> {};

// What the source reaches through a followed link is source data, wherever the link points: the
// whole source is read before anything is purged, and nothing it reached is deleted.
TEST_P(SourceLinkIntoDestination, NeverPurgesWhatTheSourceReaches) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    // Where the data really lies. An empty row.target selects dst itself, written without the
    // trailing slash that joining "dst/" with nothing would leave.
    const std::string target = std::string(row.target).empty()
                                   ? folder.Path() + "/dst"
                                   : folder / ("dst/" + std::string(row.target));
    // In the first row this is dst/inner/data.txt. The source has no folder named inner, so by
    // name dst/inner is an Extra, yet src/sub leads to it. Purging by name alone would delete the
    // data that the run is meant to copy to dst/sub.
    TemporaryFolder::WriteFile(target + "/data.txt", "reached through the link");
    TemporaryFolder::WriteFile(folder / "dst/stale/old.txt", "extra");
    TemporaryFolder::WriteFile(folder / "src/top.txt", "top");
    const std::string link = folder / ("src/" + std::string(row.link));
    // Creating a link does not create its parent folders, which the rows with a deeper link such
    // as a/b/sub need.
    TemporaryFolder::MakeDirectory(fs::path(link).parent_path());
    fs::create_directory_symlink(target, link);

    const auto result =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, {"/MIR", "/MT:4"}));

    EXPECT_EQ(TemporaryFolder::ReadFile(target + "/data.txt"), "reached through the link")
        << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(link + "/data.txt"), "reached through the link");
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/top.txt"), "top");
    // Where the link leads to dst/inner or dst/inner/deep, dst/stale is outside what the source
    // reaches and goes. Where it leads to dst itself, stale is reached as well and has to stay.
    EXPECT_EQ(Exists(folder / "dst/stale"), !row.purgesRest) << result.output;
    if (row.purgesRest) {
        EXPECT_EQ(
            TemporaryFolder::ReadFile(folder / ("dst/" + std::string(row.link) + "/data.txt")),
            "reached through the link");
        EXPECT_LT(result.exitCode, 8) << result.output;
    } else {
        // With the entire destination reached through the link, the purge asked for by /MIR cannot
        // be done. The run says so with an error on the destination root and sets bit 8 rather
        // than finishing as if it had mirrored.
        EXPECT_EQ(result.exitCode & 8, 8) << result.output;
        EXPECT_TRUE(std::regex_search(result.output,
                                      ErrorLine(87, "Deleting Extra Files", folder / "dst/")))
            << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourceLinkIntoDestination,
    testing::Values(SourceLinkCase{"beside_the_extra", "sub", "inner", true},
                    SourceLinkCase{"deeper_than_the_extra", "a/b/sub", "inner/deep", true},
                    SourceLinkCase{"to_the_destination_itself", "a/dst", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a move onto the same file ------------------------------------------------------------

struct SameFileCase {
    const char* name;
    // Makes src/x/f.txt another way to reach dst/x/f.txt. It runs after the file and the src
    // folder exist, because the links need both.
    std::function<void(const TemporaryFolder&)> fixture;
    std::vector<std::string> switches;
    // Below the temporary folder, the place where the content must still be readable after the
    // run.
    const char* onlyCopy;
};

class MoveOntoItself : public testing::TestWithParam<SameFileCase> {};

// A move copies and then deletes its source. When both paths lead to one file, the delete could
// remove the data just "copied", and writing the destination in place would overwrite what is
// being read. /IS matters in these rows: without it the engine could skip the file as unchanged
// and the move would not be tried.
TEST_P(MoveOntoItself, KeepsTheOnlyCopy) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "dst/x/f.txt", "the only copy");
    TemporaryFolder::MakeDirectory(folder / "src");
    row.fixture(folder);
    const auto result =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, row.switches));
    EXPECT_LT(result.exitCode, 8) << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / row.onlyCopy), "the only copy") << result.output;
}

// The three links differ in what gives them away. With the folder link, src/x/f.txt looks like a
// regular file whose parent is a link; with the file link the last name is the link; with the hard
// link there is no link to follow, and just the device and inode numbers agree.
INSTANTIATE_TEST_SUITE_P(
    Table, MoveOntoItself,
    testing::Values(SameFileCase{"through_a_folder_link",
                                 [](const TemporaryFolder& f) {
                                     fs::create_directory_symlink(f / "dst/x", f / "src/x");
                                 },
                                 {"/E", "/MOV", "/IS"},
                                 "dst/x/f.txt"},
                    SameFileCase{"through_a_file_link",
                                 [](const TemporaryFolder& f) {
                                     TemporaryFolder::MakeDirectory(f / "src/x");
                                     fs::create_symlink(f / "dst/x/f.txt", f / "src/x/f.txt");
                                 },
                                 {"/E", "/MOVE", "/IS"},
                                 "dst/x/f.txt"},
                    SameFileCase{"hard_link",
                                 [](const TemporaryFolder& f) {
                                     TemporaryFolder::MakeDirectory(f / "src/x");
                                     fs::create_hard_link(f / "dst/x/f.txt", f / "src/x/f.txt");
                                 },
                                 {"/E", "/MOV", "/IS"},
                                 "dst/x/f.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the run's own log --------------------------------------------------------------------

struct LogCase {
    const char* name;
    // The switch up to its colon; the test appends the full path of the log to it.
    const char* logSwitch;
    const char* logPath; // below dst
    // Puts a source file at the same relative path as the log, so that copying it would replace
    // the log while the run is writing it.
    bool sourceHasTheName;
};

class OwnLog : public testing::TestWithParam<LogCase> {};

// The log lies in the destination of a /MIR run, where the source usually has no such file, so by
// the rules of a purge it is an Extra. This test passes its switches itself rather than through
// With, because /NJS would remove the "Ended :" line it looks for.
TEST_P(OwnLog, IsNeverPurgedOrReplaced) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/a.txt", "a");
    TemporaryFolder::WriteFile(folder / "dst/old.txt", "extra");
    if (row.sourceHasTheName) {
        TemporaryFolder::WriteFile(folder / ("src/" + std::string(row.logPath)), "not the log");
    }
    const std::string log = folder / ("dst/" + std::string(row.logPath));
    // For "logs/run.log" this makes dst/logs an Extra folder, which may not be removed whole
    // because it holds the log.
    TemporaryFolder::MakeDirectory(fs::path(log).parent_path());
    const auto result = ProgramRunner::RunRobocopy(
        {folder / "src", folder / "dst", "/MIR", "/NP", "/R:0", "/W:0", row.logSwitch + log});

    EXPECT_FALSE(Exists(folder / "dst/old.txt"));
    // 1 is for a.txt and 2 for the purged old.txt. Where the source has a file with the log's
    // name, 8 is added, since that file cannot be copied.
    EXPECT_EQ(result.exitCode, row.sourceHasTheName ? 1 | 2 | 8 : 1 | 2) << result.output;
    std::string written = TemporaryFolder::ReadFile(log);
    // The UTF-16 log: keep the low bytes to search it.
    if (written.starts_with("\xFF\xFE")) {
        std::string narrow;
        // Starts after the two mark bytes and takes every second byte. In little-endian UTF-16 the
        // bytes N 0 e 0 w 0 become "New", which is enough because the texts searched for are plain
        // ASCII.
        for (std::size_t i = 2; i < written.size(); i += 2) {
            narrow += written[i];
        }
        written = narrow;
    }
    // The first text belongs to the copying and the second to the end of the run, so finding both
    // shows that one log lasted from the work to the summary.
    EXPECT_NE(written.find("New File"), std::string::npos) << written;
    EXPECT_NE(written.find("Ended :"), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnLog,
    testing::Values(LogCase{"log_in_the_root", "/LOG:", "run.log", false},
                    LogCase{"unicode_log", "/UNILOG:", "run.log", false},
                    LogCase{"log_in_an_extra_folder", "/LOG:", "logs/run.log", false},
                    LogCase{"source_file_of_that_name", "/LOG+:", "run.log", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- names that look like the engine's temporaries ----------------------------------------

struct LookAlikeCase {
    const char* name;
    bool inSource;
    bool inDestination;
    std::vector<std::string> switches;
    int firstExit;
    bool keptInDestination;
    // The second run repeats the first with the same arguments and shows whether the state it left
    // is stable: a copied file is then unchanged (0), a kept Extra is reported again (2), and a
    // purged one is gone (0).
    int secondExit;
};

class TemporaryLookAlikes : public testing::TestWithParam<LookAlikeCase> {};

// A name proves nothing: such files are ordinary files, deleted only as Extras by /PURGE.
TEST_P(TemporaryLookAlikes, AreOrdinaryFiles) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::MakeDirectory(folder / "src");
    TemporaryFolder::MakeDirectory(folder / "dst");
    // A process id above the kernel's maximum: its "writer" is certainly gone.
    const std::string name = ".~robocopy-999999999-1.tmp";
    for (const auto& [wanted, side] :
         {std::pair{row.inSource, "src/"}, std::pair{row.inDestination, "dst/"}}) {
        if (wanted) {
            TemporaryFolder::WriteFile(folder / (side + name), "user data");
            // Both sides get the same time as well as the same content, so the row with the file
            // on both sides counts as unchanged and expects 0 from the first run. The value is in
            // nanoseconds: 1,700,000,000 seconds.
            TemporaryFolder::SetTime(folder / (side + name), 1700000000LL * 1000000000);
        }
    }
    const auto arguments = With({folder / "src", folder / "dst"}, row.switches);
    const auto first = ProgramRunner::RunRobocopy(arguments);
    EXPECT_EQ(first.exitCode, row.firstExit) << first.output;
    EXPECT_EQ(Exists(folder / ("dst/" + name)), row.keptInDestination);
    const auto second = ProgramRunner::RunRobocopy(arguments);
    EXPECT_EQ(second.exitCode, row.secondExit) << second.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryLookAlikes,
    testing::Values(
        LookAlikeCase{"source_file_copied_once", true, false, {"/E"}, 1, true, 0},
        LookAlikeCase{"destination_file_kept_without_purge", false, true, {"/E"}, 2, true, 2},
        LookAlikeCase{"destination_file_purged_as_extra", false, true, {"/MIR"}, 2, false, 0},
        LookAlikeCase{"same_file_both_sides", true, true, {"/MIR"}, 0, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sparse files -------------------------------------------------------------------------

struct SparseCase {
    const char* name;
    std::int64_t size;
    // Byte offsets at which one block of 4096 bytes is written; the rest of the file stays a hole.
    std::vector<std::int64_t> dataAt;
};

class SparseFiles : public testing::TestWithParam<SparseCase> {};

TEST_P(SparseFiles, KeepTheirHoles) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::MakeDirectory(folder / "src");
    const std::string source = folder / "src/disk.img";
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing, so the file starts as one hole. The blocks written next
    // allocate space just where they land.
    ASSERT_EQ(::ftruncate(fd, row.size), 0);
    const std::string block(4096, 'd');
    for (const std::int64_t offset : row.dataAt) {
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), offset), 4096);
    }
    ::close(fd);
    struct stat info {};
    ::stat(source.c_str(), &info);
    // st_blocks counts units of 512 bytes. If the space allocated already reaches the file's
    // length, the source has no holes and the comparison below would prove nothing.
    if (info.st_blocks * 512 >= row.size) {
        GTEST_SKIP() << "this file system keeps no holes";
    }

    const auto result = ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, {"/E"}));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    struct stat copy {};
    ASSERT_EQ(::stat((folder / "dst/disk.img").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, row.size);
    // Allows 1 MiB more than the source, because a file system may allocate two equal files
    // differently. The smallest image here is 64 MiB, so a copy with its holes filled is still far
    // above the limit.
    EXPECT_LE(copy.st_blocks * 512, info.st_blocks * 512 + 1024 * 1024) << "holes were filled";
    // Length and block count would also agree if data had landed at the wrong offset, so the bytes
    // are compared too; holes read as zeros.
    EXPECT_EQ(ProgramRunner::Run("cmp", {source, folder / "dst/disk.img"}).exitCode, 0);
}

// The offsets at the end are the length minus one block: 268435456 - 4096 = 268431360, so that
// block finishes exactly at the end of the file. With data at 8192 or none, the copy has to set
// the length itself, as no write reaches the end.
INSTANTIATE_TEST_SUITE_P(
    Table, SparseFiles,
    testing::Values(
        SparseCase{"data_between_holes", 256LL << 20, {0, 100LL << 20, (256LL << 20) - 4096}},
        SparseCase{"hole_at_the_end", 64LL << 20, {8192}},
        SparseCase{"hole_at_the_start", 64LL << 20, {(64LL << 20) - 4096}},
        SparseCase{"only_a_hole", 64LL << 20, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The summary of a run past 1 GB: units, and columns that never run together.
TEST(Summary, LargeByteCountsStayInTheirColumns) {
    TemporaryFolder folder;
    TemporaryFolder::MakeDirectory(folder / "src");
    const int fd = ::open((folder / "src/big.img").c_str(), O_WRONLY | O_CREAT, 0644);
    // 1310720000 / 1073741824 = 1.2207, which the summary shows as "1.22 g". The file is one hole,
    // so it needs hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, 1310720000), 0);
    ::close(fd);
    // The ten digits printed with /BYTES fill a column of ten characters completely, so the space
    // between two such numbers has to come on top. /IS makes the second run copy the file again;
    // otherwise it would be skipped as unchanged and the copied column would show 0.
    const std::pair<std::vector<std::string>, std::string> runs[] = {
        {{"/E"}, "     Bytes :    1.22 g    1.22 g         0         0         0         0\n"},
        {{"/E", "/IS", "/BYTES"},
         "     Bytes : 1310720000 1310720000         0         0         0         0\n"},
    };
    for (const auto& [switches, row] : runs) {
        std::vector<std::string> arguments{folder / "src", folder / "dst"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        // /NJS from the quiet list is left out, because the row being checked is part of the
        // summary.
        arguments.insert(arguments.end(), {"/NP", "/NJH", "/R:0", "/W:0"});
        const auto result = ProgramRunner::RunRobocopy(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(row), std::string::npos) << result.output;
    }
}

// ---- paths, names and limits --------------------------------------------------------------

TEST(ExcludedFolders, AbsolutePathMatchesARelativeSource) {
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/cache/big.bin", "skip me");
    TemporaryFolder::WriteFile(folder / "src/keep/a.txt", "a");
    TemporaryFolder::WriteFile(folder / "dst/cache/precious", "mine");
    // The source is given relative to the current folder and the exclusion as an absolute path
    // with "/./" and a closing slash. They match only if both are brought to the same form before
    // they are compared.
    const std::string relative = fs::relative(folder / "src", fs::current_path()).string();
    ASSERT_FALSE(relative.starts_with("/"));
    const auto result = ProgramRunner::RunRobocopy(
        With({relative, folder / "dst"}, {"/MIR", "/XD", folder / "src/./cache/"}));
    // Exit code 1 without bit 2 shows that the excluded folder in the destination is not counted
    // as an Extra. /MIR therefore leaves dst/cache/precious alone, which the last check confirms.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(Exists(folder / "dst/keep/a.txt"));
    EXPECT_FALSE(Exists(folder / "dst/cache/big.bin"));
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/cache/precious"), "mine");
}

// A crafted name must not fake a line of its own, such as an error line in the user's log:
// Linux names may hold a newline or a tab, and folders supply the slashes of a date.
TEST(OddNames, ControlCharactersNeverStartALine) {
    TemporaryFolder folder;
    // The slashes split this into nested folders: "a", a newline and "2026", then "01", then a
    // file whose name starts with "01 00:00:00 ERROR". Printed unchanged, the path would put a
    // complete false error line at the start of a line.
    const std::string crafted = "a\n2026/01/01 00:00:00 ERROR 5 (0x00000005) Copying File evil\tb";
    TemporaryFolder::WriteFile(folder / ("src/" + crafted), "x");
    // The first run copies the tree; the second lists it again with /V and /IS, so a file that is
    // already up to date is named as well.
    for (const auto& switches : {std::vector<std::string>{"/E", "/FP"}, {"/E", "/V", "/IS"}}) {
        const auto result =
            ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, switches));
        EXPECT_LT(result.exitCode, 8) << result.output;
        // The quiet switches leave out the header and its dates, so a line that starts with a date
        // could come from a real error or from the crafted name. The exit code below 8 rules out
        // the first.
        EXPECT_FALSE(std::regex_search(result.output, std::regex(R"((^|\n)\d{4}/\d\d/\d\d)")))
            << result.output;
        EXPECT_NE(result.output.find("/a?2026/\n"), std::string::npos) << result.output;
    }
    // By now the copy is up to date, so /IS is what gets the file listed once more, and /FP prints
    // the whole path. The newline and the tab each appear as one question mark, which keeps the
    // entry on a single line.
    const auto withPaths =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, {"/E", "/FP", "/IS"}));
    EXPECT_NE(
        withPaths.output.find("/a?2026/01/01 00:00:00 ERROR 5 (0x00000005) Copying File evil?b\n"),
        std::string::npos)
        << withPaths.output;
    // The replacement concerns the output alone: on disk the copy keeps the newline and the tab in
    // its name.
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / ("dst/" + crafted)), "x");
}

TEST(Limits, FileSizeLimitEndsInAnErrorLineWithoutLeftovers) {
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/small.txt", "fits");
    TemporaryFolder::WriteFile(folder / "src/large.bin", std::string(1024 * 1024, 'L'));
    // prlimit starts the engine with a file-size limit of 64 KiB, which small.txt fits and the 1
    // MiB file exceeds. A write beyond the limit raises SIGXFSZ, which by default ends the
    // process, so an exit code of 1 | 8 also shows that the engine outlived the signal.
    std::vector<std::string> command{"--fsize=65536", ProgramRunner::Robocopy()};
    for (const auto& argument : With({folder / "src", folder / "dst"}, {"/E"})) {
        command.push_back(argument);
    }
    const auto result = ProgramRunner::Run("prlimit", command);
    EXPECT_EQ(result.exitCode, 1 | 8) << result.output;
    EXPECT_TRUE(
        std::regex_search(result.output, ErrorLine(223, "Copying File", folder / "src/large.bin")))
        << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/small.txt"), "fits");
    EXPECT_FALSE(Exists(folder / "dst/large.bin"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "dst")) {
        names.push_back(entry.path().filename());
    }
    // Comparing the complete listing, rather than looking for one name, also catches a partly
    // written temporary under whatever name it has.
    EXPECT_EQ(names, std::vector<std::string>{"small.txt"});
}

// Deeper than PATH_MAX, or than the open-file limit: built and checked through folder
// descriptors, removed by rm.
class DeepTree : public testing::Test {
protected:
    // Opens (creating) a chain of depth folders named name below root; returns the deepest
    // descriptor.
    static int Descend(const std::string& root, int depth, const std::string& name, bool create) {
        // PATH_MAX limits the path given to one call, not the depth of a tree. Opening one name at
        // a time relative to its parent gets around that, and closing the parent at each step
        // keeps at most two descriptors open here. The result is negative if a level cannot be
        // opened; otherwise the caller closes it.
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth && fd >= 0; ++i) {
            // A level that is already there is no error: mkdirat then fails, and the openat that
            // follows decides whether the walk goes on.
            if (create) {
                ::mkdirat(fd, name.c_str(), 0755);
            }
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    // Opens the file relative to a folder descriptor, since no usable path leads to the bottom of
    // the chain. A failed assertion ends this helper, not the test that called it.
    static void WriteAt(int folderFd, const char* name, const std::string& content) {
        const int file = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(::write(file, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(file);
    }

    // Returns at most the first 64 bytes, enough for the short contents used here. A file that
    // cannot be opened or read gives "(missing)", so it differs from an empty file, which gives an
    // empty string.
    static std::string ReadAt(int folderFd, const char* name) {
        char content[64] = {};
        const int file = ::openat(folderFd, name, O_RDONLY);
        const ssize_t got = file < 0 ? -1 : ::read(file, content, sizeof(content));
        ::close(file);
        return got < 0 ? std::string("(missing)") : std::string(content, got);
    }

    // googletest calls this before the fixture and its folder member are destroyed, so the deep
    // chain is gone by the time TemporaryFolder cleans up.
    void TearDown() override { ProgramRunner::Run("rm", {"-rf", folder.Path() + "/"}); }

    TemporaryFolder folder;
};

TEST_F(DeepTree, IsCopiedAndPurgedBelowPathMax) {
    constexpr int depth = 300;
    const std::string level(24, 'd');
    TemporaryFolder::MakeDirectory(folder / "src");
    TemporaryFolder::MakeDirectory(folder / "dst");
    // Proves the premise: 300 levels of 24 characters plus a slash make 7500, well beyond the 4096
    // of PATH_MAX.
    ASSERT_GT(depth * (level.size() + 1), 4096u);
    int fd = Descend(folder / "src", depth, level, true);
    ASSERT_GE(fd, 0);
    WriteAt(fd, "bottom.txt", "deep");
    ::close(fd);
    // The destination gets the same chain with a different file at the bottom, so one run has to
    // copy a file and purge another where no single path can reach. These account for 1 and 2 in
    // the expected exit code.
    fd = Descend(folder / "dst", depth, level, true);
    WriteAt(fd, "extra.txt", "");
    ::close(fd);

    const auto result = ProgramRunner::RunRobocopy(
        With({folder / "src", folder / "dst"}, {"/MIR", "/MT:4", "/DCOPY:DAT"}));
    EXPECT_EQ(result.exitCode, 1 | 2) << result.output.substr(0, 2000);
    fd = Descend(folder / "dst", depth, level, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadAt(fd, "bottom.txt"), "deep");
    struct stat info {};
    // The stat has to fail: extra.txt was purged from the same folder that received bottom.txt.
    EXPECT_NE(::fstatat(fd, "extra.txt", &info, 0), 0);
    ::close(fd);
}

// A service's usual limit of 1024 open files and a chain of 1,000 folders: copied, mirrored
// and purged to the bottom, however many threads, with folder times set at every level.
TEST_F(DeepTree, OpenFileLimitDoesNotStopTheWalk) {
    // One-letter names keep the path near 2000 characters, below PATH_MAX, so this test strains
    // the open files and not the path length. Holding one descriptor per level would use 1000 of
    // the 1024 in a single walk of one tree.
    constexpr int depth = 1000;
    TemporaryFolder::MakeDirectory(folder / "src");
    TemporaryFolder::MakeDirectory(folder / "dst/gone");
    int fd = Descend(folder / "src", depth, "d", true);
    ASSERT_GE(fd, 0);
    WriteAt(fd, "bottom.txt", "deep");
    ::close(fd);
    fd = Descend(folder / "dst", depth, "d", true);
    WriteAt(fd, "extra.txt", "");
    ::close(fd);
    // An Extra folder that is itself 1000 levels deep, so deleting a whole tree has to manage with
    // the same limit as copying one.
    fd = Descend(folder / "dst/gone", depth, "x", true);
    WriteAt(fd, "extra.txt", "");
    ::close(fd);
    // Half-way down, at level 500, one folder gets a known time. This comes after the chain and
    // its files were made, because creating an entry in a folder changes that folder's
    // modification time.
    fd = Descend(folder / "src", depth / 2, "d", false);
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);

    for (const char* threads : {"/MT:1", "/MT:8"}) {
        std::vector<std::string> command{"--nofile=1024", ProgramRunner::Robocopy()};
        for (const auto& argument :
             With({folder / "src", folder / "dst"}, {"/MIR", threads, "/DCOPY:DAT"})) {
            command.push_back(argument);
        }
        const auto result = ProgramRunner::Run("prlimit", command);
        // The second pass, with eight threads, finds the tree the first one left and may have
        // nothing to copy. The check therefore asks just for a code below 8 instead of an exact
        // one.
        EXPECT_LT(result.exitCode, 8) << threads << "\n" << result.output.substr(0, 3000);
        fd = Descend(folder / "dst", depth, "d", false);
        ASSERT_GE(fd, 0) << threads;
        EXPECT_EQ(ReadAt(fd, "bottom.txt"), "deep") << threads;
        EXPECT_EQ(ReadAt(fd, "extra.txt"), "(missing)") << threads;
        ::close(fd);
        EXPECT_FALSE(Exists(folder / "dst/gone")) << threads;
        fd = Descend(folder / "dst", depth / 2, "d", false);
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        // Writing below a folder touches its time, so the value survives only if /DCOPY:DAT sets
        // it after the work inside that folder is done.
        EXPECT_EQ(info.st_mtim.tv_sec, 1600000000) << threads;
        ::close(fd);
    }
}

// ---- file systems mounted in the destination ----------------------------------------------

struct MountCase {
    const char* name;
    const char* mountPoint; // below dst: an Extra or inside one
};

class MountInDestination : public testing::TestWithParam<MountCase> {};

// A purge stays on the destination's file system: a mounted file system inside an Extra folder
// is left as it is, reported, and fails the run; everything else of the Extra goes.
TEST_P(MountInDestination, IsNeverPurged) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/a.txt", "a");
    // An ordinary Extra in every row, even where the mount point is dst/mnt beside it. The purge
    // thus has something to delete, and the expected code is the same throughout: 1 for a.txt, 2
    // for the Extras, 8 for the mount.
    TemporaryFolder::WriteFile(folder / "dst/old/other.txt", "extra");
    const std::string mountPoint = folder / ("dst/" + std::string(row.mountPoint));
    ScopedMount mount({"-t", "tmpfs", "-o", "size=1m", "tmpfs"}, mountPoint);
    if (!mount.Mounted()) {
        GTEST_SKIP() << mount.Reason();
    }
    TemporaryFolder::WriteFile(mountPoint + "/data.txt", "on another file system");

    // Retries allowed: a mount point is not a passing failure.
    auto arguments = With({folder / "src", folder / "dst"}, {"/MIR"});
    // Comes after the /R:0 that With added. With retries switched off, the missing "Retrying"
    // checked at the end would prove nothing.
    arguments.push_back("/R:2");
    const auto result = ProgramRunner::RunRobocopy(arguments);

    EXPECT_EQ(TemporaryFolder::ReadFile(mountPoint + "/data.txt"), "on another file system");
    EXPECT_EQ(result.exitCode, 1 | 2 | 8) << result.output;
    EXPECT_FALSE(Exists(folder / "dst/old/other.txt")) << result.output;
    EXPECT_TRUE(
        std::regex_search(result.output, ErrorLine(17, "Deleting Extra File", mountPoint + "/")))
        << result.output;
    EXPECT_EQ(result.output.find("Retrying"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Table, MountInDestination,
                         testing::Values(MountCase{"in_an_extra_folder", "old/mnt"},
                                         MountCase{"deeper_in_an_extra_folder", "old/deeper/mnt"},
                                         MountCase{"extra_folder_is_the_mount_point", "mnt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a destination that runs out of space -------------------------------------------------

struct FullDestinationCase {
    const char* name;
    const char* oldFile; // the backup's file, gone from the source
    const char* newFile; // the source's file, not yet in the backup
    // Size of the new file. Beside the 30 MiB already in the backup it must not fit on the 64 MiB
    // disk, whose own structures take part of that space.
    int newMegabytes;
};

class FullDestination : public testing::TestWithParam<FullDestinationCase> {};

// Copies come before purges, and a run whose copies ran out of space purges nothing: the
// backup never ends with less than it had, whatever the order of its folders.
TEST_P(FullDestination, KeepsWhatTheBackupHad) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    // A small ext4 image mounted as dst gives a destination that really fills up, without touching
    // the space of the machine's own disk.
    const std::string image = folder / "disk.img";
    ASSERT_EQ(ProgramRunner::Run("truncate", {"-s", "64M", image}).exitCode, 0);
    if (ProgramRunner::Run("mkfs.ext4", {"-q", "-F", image}).exitCode != 0) {
        GTEST_SKIP() << "mkfs.ext4 is not available";
    }
    ScopedMount mount({"-o", "loop", image}, folder / "dst");
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no loop device: " << mount.Reason();
    }
    const std::string old(30 * 1024 * 1024, 'o');
    TemporaryFolder::WriteFile(folder / "src/keep.txt", "kept");
    TemporaryFolder::WriteFile(folder / ("src/" + std::string(row.newFile)),
                               std::string(row.newMegabytes * 1024 * 1024, 'n'));
    TemporaryFolder::WriteFile(folder / ("dst/" + std::string(row.oldFile)), old);
    TemporaryFolder::WriteFile(folder / "dst/keep.txt", "kept");
    ::sync();

    const auto result =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, {"/MIR", "/MT:4"}));

    EXPECT_EQ(result.exitCode & 8, 8) << result.output;
    EXPECT_TRUE(
        std::regex_search(result.output, ErrorLine(112, "Copying File",
                                                   folder / ("src/" + std::string(row.newFile)))))
        << result.output;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 30 MiB strings when they
    // differ.
    EXPECT_TRUE(TemporaryFolder::ReadFile(folder / ("dst/" + std::string(row.oldFile))) == old)
        << result.output;
    // The failed copy must not appear under its final name, where it would pass for a complete
    // file; the search below looks for its temporary in subfolders too.
    EXPECT_FALSE(Exists(folder / ("dst/" + std::string(row.newFile))));
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "dst")) {
        if (entry.path().filename().string().starts_with(".~robocopy-")) {
            leftovers.push_back(entry.path());
        }
    }
    EXPECT_EQ(leftovers, std::vector<std::string>{});
}

// In the first two rows the old and new files have equal size, so purging first would make room
// and hide the problem at the price of the old copy. In the second, folder a with the Extra sorts
// before folder b with the new file, which would tempt a run that finishes folder by folder to
// delete before it copies.
INSTANTIATE_TEST_SUITE_P(
    Table, FullDestination,
    testing::Values(FullDestinationCase{"renamed_in_its_folder", "big.bin", "big2.bin", 30},
                    FullDestinationCase{"moved_to_another_folder", "a/big.bin", "b/big.bin", 30},
                    FullDestinationCase{"replaced_by_a_larger_file", "old.bin", "new.bin", 60}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
