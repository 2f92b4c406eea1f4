// The robocopy program run as a user would: real folders, real processes.
#include "support/PathFacts.h"
#include "support/ProgramRunner.h"
#include "support/TemporaryFolder.h"
#include "support/TreeSnapshot.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quillmere::robocopy::test;
namespace fs = std::filesystem;

namespace {

// Builds small source and destination trees in temporary folders, runs the robocopy program on
// them as a separate process, and checks its exit code, its output and what is left on disk. Most
// inputs come from tables of switches and expected results that a parameterized test walks
// through, one fresh folder for each row. The exit code is a sum of bits: 1 for copied, 2 for
// extra, 4 for mismatched, 8 for failed, with 16 for a fatal error. Times are nanoseconds since
// the epoch, and fixtures share one base time, so a file counts as changed only where a test gives
// it another time or size.
constexpr std::int64_t second = 1000000000;
constexpr std::int64_t baseTime = 1700000000 * second;

// Turns off progress, header and summary, and sets retries and waiting to zero, so that a failing
// file neither slows a test nor repeats its error lines.
const std::vector<std::string> quiet = {"/NP", "/NJH", "/NJS", "/R:0", "/W:0"};

// The two roots come first, then the test's own arguments, so file patterns such as *.txt can lead
// the extra list. The quiet switches come last, which ends a list such as /XD a b, but also means
// that a test wanting another /R or /W value must append it to the result.
std::vector<std::string> Args(const TemporaryFolder& folder, std::vector<std::string> extra) {
    std::vector<std::string> arguments{folder / "src", folder / "dst"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), quiet.begin(), quiet.end());
    return arguments;
}

// The time is set after the content because writing would move it to the present. With the default
// time, a source and a destination file of equal length look the same to the program even when
// their bytes differ, which several tests depend on.
void File(const std::string& path, const std::string& content, std::int64_t time = baseTime) {
    TemporaryFolder::WriteFile(path, content);
    TemporaryFolder::SetTime(path, time);
}

// ---- exit code bits -------------------------------------------------------------------

struct ExitCase {
    const char* name;
    // Runs once the empty source folder exists and before the program starts; it may also remove
    // that folder again.
    std::function<void(const TemporaryFolder&)> fixture;
    std::vector<std::string> switches;
    // The whole exit code, not a mask, so an unexpected additional bit fails the row.
    int expected;
};

class ExitCodeBits : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeBits, AddUp) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    // Created up front because some rows put nothing in the source, and a missing source would end
    // those runs with 16 instead of the code they are after.
    TemporaryFolder::MakeDirectory(folder / "src");
    row.fixture(folder);
    const auto result = ProgramRunner::RunRobocopy(Args(folder, row.switches));
    EXPECT_EQ(result.exitCode, row.expected) << result.output;
}

const ExitCase exitCases[] = {
    {"nothing_to_do",
     [](const TemporaryFolder& f) {
         // Equal size and equal time on both sides: nothing is copied, and no bit is set.
         File(f / "src/a", "1");
         File(f / "dst/a", "1");
     },
     {"/E"},
     0},
    {"copied", [](const TemporaryFolder& f) { File(f / "src/a", "1"); }, {"/E"}, 1},
    {"extra_only", [](const TemporaryFolder& f) { File(f / "dst/old", "1"); }, {"/E"}, 2},
    {"extra_deleted_by_mirror_still_counts",
     [](const TemporaryFolder& f) { TemporaryFolder::MakeDirectory(f / "dst/olddir"); },
     {"/MIR"},
     2},
    {"copied_and_extra",
     [](const TemporaryFolder& f) {
         File(f / "src/a", "1");
         File(f / "dst/old", "1");
     },
     {"/E"},
     3},
    {"mismatch",
     [](const TemporaryFolder& f) {
         // A file in the source meets a folder of the same name in the destination. That is a
         // mismatch, bit 4, and not a copy or an extra.
         File(f / "src/a", "1");
         TemporaryFolder::MakeDirectory(f / "dst/a");
     },
     {"/E"},
     4},
    {"all_three",
     [](const TemporaryFolder& f) {
         // Each entry adds one bit: a meets a folder (4), b is new (1) and old exists only in the
         // destination (2), so 4 + 1 + 2 = 7.
         File(f / "src/a", "1");
         File(f / "src/b", "1");
         TemporaryFolder::MakeDirectory(f / "dst/a");
         File(f / "dst/old", "1");
     },
     {"/E"},
     7},
    {"failure",
     [](const TemporaryFolder& f) { fs::create_symlink("missing-target", f / "src/broken"); },
     {"/E"},
     8},
    {"failure_and_copy",
     [](const TemporaryFolder& f) {
         File(f / "src/a", "1");
         // Links are followed by default, so a link without a target is a file that cannot be
         // read. It adds 8 to the 1 earned by the ordinary file beside it.
         fs::create_symlink("missing-target", f / "src/broken");
     },
     {"/E"},
     9},
    {"missing_source", [](const TemporaryFolder& f) { fs::remove(f / "src"); }, {"/E"}, 16},
    {"invalid_parameter", [](const TemporaryFolder&) {}, {"/E", "/NOSUCHSWITCH"}, 16},
    {"list_only_reports_what_it_would_copy",
     [](const TemporaryFolder& f) {
         // With /L the code is the one a real run would give: a would be copied (1) and old would
         // be purged (2), which makes 3.
         File(f / "src/a", "1");
         File(f / "dst/old", "1");
     },
     {"/MIR", "/L"},
     3},
};

// The row's name becomes part of the test's name, so it must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ExitCodeBits, testing::ValuesIn(exitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- output lines ---------------------------------------------------------------------

TEST(OutputLines, ShapesOfDirectoryFileExtraAndErrorLines) {
    TemporaryFolder folder;
    // Two sizes for the two ways of printing one: 825 bytes appear as a plain number, while 3 *
    // 1024 * 1024 bytes appear as 3.0 m, a unit of 1048576 bytes.
    File(folder / "src/a.txt", std::string(825, 'x'));
    File(folder / "src/sub/big.bin", std::string(3 * 1024 * 1024, 'y'));
    File(folder / "src/same.txt", "same");
    File(folder / "dst/same.txt", "same");
    File(folder / "dst/extra.txt", "12345");
    // An extra folder is listed with -1 where a source folder shows its number of files.
    TemporaryFolder::MakeDirectory(folder / "dst/olddir");
    fs::create_symlink("nowhere", folder / "src/broken");
    // The retry count comes last: the last of repeated switches wins.
    auto arguments = Args(folder, {"/E"});
    arguments.push_back("/R:1");
    const auto result = ProgramRunner::RunRobocopy(arguments);
    const std::string& out = result.output;
    const std::string src = folder / "src";
    const std::string dst = folder / "dst";
    // The root's count covers a.txt, same.txt and the broken link, so it is 3. Files in sub and
    // those found only in the destination are not part of it.
    EXPECT_NE(out.find("\t                   3\t" + src + "/\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t  New Dir          1\t" + src + "/sub/\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t    New File  \t\t     825\ta.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t    New File  \t\t   3.0 m\tbig.bin\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t  *EXTRA File \t\t       5\textra.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t*EXTRA Dir        -1\t" + dst + "/olddir/\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("same.txt"), std::string::npos) << "skipped files only with /V";
    // One retry means two attempts, so the error line appears twice: first followed by the waiting
    // text, then by the retry limit text. The wait is 0 seconds because of the /W:0 among the
    // quiet switches.
    const std::regex error(
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 2 \(0x00000002\) Copying File )" + src +
        R"(/broken\nThe system cannot find the file specified\.\nWaiting 0 seconds\.\.\. Retrying\.\.\.\n)"
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 2 \(0x00000002\) Copying File )" +
        src +
        R"(/broken\nThe system cannot find the file specified\.\n\nERROR: RETRY LIMIT EXCEEDED\.\n)");
    EXPECT_TRUE(std::regex_search(out, error)) << out;
    // New files, extras and the broken link each set their bit: 1 + 2 + 8 = 11.
    EXPECT_EQ(result.exitCode, 1 | 2 | 8);
}

struct ShapingCase {
    const char* name;
    std::vector<std::string> switches;
    // Texts that must occur somewhere in the output, in no particular order, with the temporary
    // folder written as <T>.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

class OutputShaping : public testing::TestWithParam<ShapingCase> {};

TEST_P(OutputShaping, Switches) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    // 1234567 / 1048576 is about 1.18, so the default listing shows 1.2 m, while /BYTES shows all
    // the digits.
    File(folder / "src/new.txt", std::string(1234567, 'n'));
    File(folder / "src/same.txt", "s");
    File(folder / "dst/same.txt", "s");
    auto result = ProgramRunner::RunRobocopy(Args(folder, row.switches));
    // The temporary folder's path is not known when the table is written, so it is replaced by a
    // fixed mark before any row's text is looked up.
    std::string out = std::regex_replace(result.output, std::regex(folder.Path()), "<T>");
    for (const auto& text : row.present) {
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n---\n" << out;
    }
    for (const auto& text : row.absent) {
        EXPECT_EQ(out.find(text), std::string::npos) << text << "\n---\n" << out;
    }
}

// The tabs and padding are part of what is checked. Leaving out size and class keeps their columns
// as blanks, so the file name stays in its place. The default row counts 2 files in the folder
// although only new.txt is listed, because skipped files count too.
const ShapingCase shapingCases[] = {
    {"default",
     {},
     {"\t    New File  \t\t   1.2 m\tnew.txt\n", "\t                   2\t<T>/src/\n"},
     {"same.txt", "Options :", "Total"}},
    {"bytes_full_path", {"/BYTES", "/FP"}, {"\t    New File  \t\t 1234567\t<T>/src/new.txt\n"}, {}},
    {"no_size_no_class", {"/NS", "/NC"}, {"\t\t\t        \tnew.txt\n"}, {"New File"}},
    {"no_file_list", {"/NFL"}, {"<T>/src/"}, {"new.txt"}},
    {"no_dir_list", {"/NDL"}, {"new.txt"}, {"<T>/src/"}},
    {"verbose_shows_skipped", {"/V"}, {"\t    same      \t\t       1\tsame.txt\n"}, {}},
    {"list_only", {"/L"}, {"\t    New File  \t\t   1.2 m\tnew.txt\n"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, OutputShaping, testing::ValuesIn(shapingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputLines, HeaderAndSummaryUnlessSuppressed) {
    TemporaryFolder folder;
    File(folder / "src/a", "1");
    // The arguments are spelled out here because the shared quiet switches would suppress the very
    // header and summary under test. The row of numbers then reads one file in total, one copied,
    // and nothing skipped, mismatched, failed or extra.
    const auto result = ProgramRunner::RunRobocopy({folder / "src", folder / "dst", "/E"});
    EXPECT_NE(result.output.find("  Options : /E"), std::string::npos) << result.output;
    EXPECT_TRUE(
        std::regex_search(result.output, std::regex(R"(\n\s+Files :\s+1\s+1\s+0\s+0\s+0\s+0\n)")))
        << result.output;
}

TEST(LogFiles, OverwriteAppendTeeAndUnicode) {
    TemporaryFolder folder;
    File(folder / "src/a.txt", "1");
    const std::string log = folder / "run.log";
    // Old text in the log makes the difference between overwriting and appending visible.
    TemporaryFolder::WriteFile(log, "old contents\n");

    auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E", "/LOG:" + log}));
    // Without /TEE everything goes to the log, and the console stays empty.
    EXPECT_EQ(result.output, "");
    std::string written = TemporaryFolder::ReadFile(log);
    EXPECT_EQ(written.find("old contents"), std::string::npos);
    EXPECT_NE(written.find("New File"), std::string::npos);

    // The file is already copied by now, so /IS is needed to get a line for it at all. The log
    // must then hold both the New File line of the first run and the Same line of this one, which
    // proves that it was appended to, and /TEE sends the new line to the console as well.
    result = ProgramRunner::RunRobocopy(Args(folder, {"/E", "/IS", "/LOG+:" + log, "/TEE"}));
    EXPECT_NE(result.output.find("Same"), std::string::npos);
    written = TemporaryFolder::ReadFile(log);
    EXPECT_NE(written.find("New File"), std::string::npos);
    EXPECT_NE(written.find("Same"), std::string::npos);

    const std::string unicode = folder / "unicode.log";
    ProgramRunner::RunRobocopy(Args(folder, {"/E", "/IS", "/UNILOG:" + unicode}));
    written = TemporaryFolder::ReadFile(unicode);
    ASSERT_GE(written.size(), 4u);
    // A Unicode log starts with the UTF-16 little-endian byte order mark, followed by the first
    // character, a tab, in two bytes. The length 4 is given explicitly because the text ends in a
    // zero byte, where a plain C string would stop.
    EXPECT_EQ(written.substr(0, 4), std::string("\xFF\xFE\t\0", 4));
}

// ---- selection and classes ------------------------------------------------------------

TEST(Classes, OlderDestinationFilesAreKeptOnlyWithXo) {
    for (const bool excludeOlder : {false, true}) {
        TemporaryFolder folder;
        File(folder / "src/doc.txt", "source", baseTime);
        // Ten seconds newer than the source. By default even a newer destination is overwritten,
        // and only /XO keeps it.
        File(folder / "dst/doc.txt", "newer destination", baseTime + 10 * second);
        // Same time but 3 bytes against 4, so this file is changed rather than older. It is copied
        // with and without /XO, which is why both rounds expect exit code 1.
        File(folder / "src/changed.txt", "abc", baseTime);
        File(folder / "dst/changed.txt", "abcd", baseTime);
        std::vector<std::string> switches{"/E"};
        if (excludeOlder) {
            switches.push_back("/XO");
        }
        const auto result = ProgramRunner::RunRobocopy(Args(folder, switches));
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/doc.txt"),
                  excludeOlder ? "newer destination" : "source");
        EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/changed.txt"), "abc");
        EXPECT_EQ(TemporaryFolder::WriteTime(folder / "dst/changed.txt"), baseTime);
    }
}

TEST(Classes, FatTimesTreatTwoSecondsAsEqual) {
    TemporaryFolder folder;
    File(folder / "src/a", "same size", baseTime + 2 * second);
    File(folder / "dst/a", "SAME SIZE", baseTime);
    // The /FFT run must come first: it takes the 2 second difference as equal and leaves the file
    // alone, whereas the plain run after it overwrites the destination.
    EXPECT_EQ(ProgramRunner::RunRobocopy(Args(folder, {"/E", "/FFT"})).exitCode, 0);
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/a"), "SAME SIZE");
    EXPECT_EQ(ProgramRunner::RunRobocopy(Args(folder, {"/E"})).exitCode, 1);
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/a"), "same size");
}

TEST(Classes, IncludeSameAndLonelyAndNewerExclusions) {
    TemporaryFolder folder;
    // The two files differ only in letter case, so size and time agree and the program sees them
    // as the same. The content later shows whether /IS really copied it.
    File(folder / "src/same", "s");
    File(folder / "dst/same", "S");
    File(folder / "src/lonely", "l");
    File(folder / "src/newer", "new", baseTime + second);
    File(folder / "dst/newer", "old", baseTime);
    // lonely exists only in the source and is left out by /XL, newer is left out by /XN, and same
    // needs no copy, so the run has nothing to do.
    EXPECT_EQ(ProgramRunner::RunRobocopy(Args(folder, {"/E", "/XL", "/XN"})).exitCode, 0);
    EXPECT_FALSE(Exists(folder / "dst/lonely"));
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/newer"), "old");
    // /IS adds just the same file to the selection. The other two exclusions still hold, so the 1
    // comes from that file alone.
    EXPECT_EQ(ProgramRunner::RunRobocopy(Args(folder, {"/E", "/IS", "/XL", "/XN"})).exitCode, 1);
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/same"), "s");
}

TEST(Selection, ExcludedDirectoriesByNameWildcardAndPathAreNeitherCopiedNorPurged) {
    TemporaryFolder folder;
    for (const char* dir : {"keep", "deep/cache", "Cache2", "tmp_x", "only/this", "other/this"}) {
        File(folder / ("src/" + std::string(dir) + "/f"), "1");
    }
    // The two precious files lie in the destination counterparts of excluded folders. They have no
    // source file, yet a mirror must leave them, since an excluded folder is not looked into on
    // either side.
    File(folder / "dst/deep/cache/precious", "mine");
    File(folder / "dst/only/this/precious", "mine");
    File(folder / "dst/gone/extra", "x");
    // An excluded folder's name does not protect a destination file of that name.
    File(folder / "dst/tmp_x", "a file where the excluded folder is");
    // The three forms match differently. CACHE ignores case and finds deep/cache at any depth, but
    // not Cache2; tmp_* is a wildcard; and the full path excludes only/this without touching
    // other/this, which has the same last name.
    const auto result = ProgramRunner::RunRobocopy(
        Args(folder, {"/MIR", "/XD", "CACHE", "tmp_*", folder / "src/only/this"}));
    // Copied files give 1, and the purged folder gone and file tmp_x give 2.
    EXPECT_EQ(result.exitCode, 3) << result.output;
    EXPECT_TRUE(Exists(folder / "dst/keep/f"));
    EXPECT_TRUE(Exists(folder / "dst/Cache2/f"));
    EXPECT_TRUE(Exists(folder / "dst/other/this/f"));
    EXPECT_FALSE(Exists(folder / "dst/deep/cache/f"));
    EXPECT_FALSE(Exists(folder / "dst/tmp_x"));
    EXPECT_FALSE(Exists(folder / "dst/only/this/f"));
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/deep/cache/precious"), "mine");
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/only/this/precious"), "mine");
    EXPECT_FALSE(Exists(folder / "dst/gone"));
}

TEST(Selection, ExcludedAndUnselectedFilesStayInTheDestination) {
    TemporaryFolder folder;
    File(folder / "src/a.txt", "1");
    File(folder / "src/b.log", "1");
    File(folder / "src/c.jpg", "1");
    File(folder / "dst/old.log", "keep: excluded by /XF");
    File(folder / "dst/old.png", "keep: not in the filespec");
    File(folder / "dst/old.txt", "purge");
    // A destination file is purged only if the run would have selected its name. old.txt matches a
    // pattern and has no source, so it goes; old.log is excluded by /XF regardless of case, and
    // old.png matches no pattern, so both stay. With a.txt as the only copy the code is 1 + 2.
    const auto result =
        ProgramRunner::RunRobocopy(Args(folder, {"*.txt", "*.log", "/MIR", "/XF", "*.LOG"}));
    EXPECT_EQ(result.exitCode, 3) << result.output;
    EXPECT_TRUE(Exists(folder / "dst/a.txt"));
    EXPECT_FALSE(Exists(folder / "dst/b.log"));
    EXPECT_FALSE(Exists(folder / "dst/c.jpg"));
    EXPECT_TRUE(Exists(folder / "dst/old.log"));
    EXPECT_TRUE(Exists(folder / "dst/old.png"));
    EXPECT_FALSE(Exists(folder / "dst/old.txt"));
}

TEST(Selection, LevelsSizesAndAges) {
    TemporaryFolder folder;
    File(folder / "src/top", "1");
    File(folder / "src/one/two", "1");
    File(folder / "src/one/deeper/three", "1");
    // The source root is level 1, so /LEV:2 reaches the files in one but does not enter or create
    // one/deeper.
    ProgramRunner::RunRobocopy(Args(folder, {"/E", "/LEV:2"}));
    EXPECT_TRUE(Exists(folder / "dst/one/two"));
    EXPECT_FALSE(Exists(folder / "dst/one/deeper"));

    TemporaryFolder sizes;
    File(sizes / "src/small", "12");
    File(sizes / "src/medium", "12345");
    File(sizes / "src/large", "1234567890");
    // The sizes are 2, 5 and 10 bytes, so limits of 3 and 9 leave just the middle one.
    ProgramRunner::RunRobocopy(Args(sizes, {"/E", "/MIN:3", "/MAX:9"}));
    EXPECT_FALSE(Exists(sizes / "dst/small"));
    EXPECT_TRUE(Exists(sizes / "dst/medium"));
    EXPECT_FALSE(Exists(sizes / "dst/large"));

    TemporaryFolder ages;
    // Ages are measured against the present day, so this fixture needs the real clock in place of
    // the fixed base time.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t day = 86400 * second;
    File(ages / "src/ancient", "1", now - 400 * day);
    File(ages / "src/month", "1", now - 30 * day);
    File(ages / "src/today", "1", now - second);
    // /MAXAGE:100 drops the file of 400 days and /MINAGE:7 the one written a second ago. The file
    // of 30 days lies between the limits.
    ProgramRunner::RunRobocopy(Args(ages, {"/E", "/MAXAGE:100", "/MINAGE:7"}));
    EXPECT_FALSE(Exists(ages / "dst/ancient"));
    EXPECT_TRUE(Exists(ages / "dst/month"));
    EXPECT_FALSE(Exists(ages / "dst/today"));
}

TEST(Selection, SubdirectoriesWithoutEmptyOnes) {
    TemporaryFolder folder;
    File(folder / "src/full/f", "1");
    // Neither empty nor nested holds a file, so /S must drop the whole branch and not just its
    // innermost folder.
    TemporaryFolder::MakeDirectory(folder / "src/empty/nested");
    ProgramRunner::RunRobocopy(Args(folder, {"/S"}));
    EXPECT_TRUE(Exists(folder / "dst/full/f"));
    EXPECT_FALSE(Exists(folder / "dst/empty"));
    ProgramRunner::RunRobocopy(Args(folder, {"/E"}));
    EXPECT_TRUE(Exists(folder / "dst/empty/nested"));
    TemporaryFolder top;
    File(top / "src/f", "1");
    File(top / "src/sub/g", "1");
    // With neither /S nor /E only the files directly in the root are copied.
    ProgramRunner::RunRobocopy(Args(top, {}));
    EXPECT_TRUE(Exists(top / "dst/f"));
    EXPECT_FALSE(Exists(top / "dst/sub"));
}

// ---- links ----------------------------------------------------------------------------

TEST(Links, PurgeNeverGoesThroughADestinationLink) {
    TemporaryFolder folder;
    File(folder / "outside/precious", "do not touch");
    File(folder / "src/real/f", "1");
    TemporaryFolder::MakeDirectory(folder / "dst");
    // Two kinds of link lead to the same outside folder: extra-link has no partner in the source,
    // while real stands where a source folder of that name must go. Following either one would
    // write or delete outside the destination.
    fs::create_directory_symlink(folder / "outside", folder / "dst/extra-link");
    fs::create_directory_symlink(folder / "outside", folder / "dst/real");

    auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E"}));
    // Without purging, the link named real is a mismatch and is left in place. The source folder's
    // file must not be written through it, so outside/f must not appear.
    EXPECT_EQ(result.exitCode & 4, 4) << result.output;
    EXPECT_FALSE(Exists(folder / "outside/f"));

    result = ProgramRunner::RunRobocopy(Args(folder, {"/MIR"}));
    // The mirror removes both links and then creates real as a folder: f is copied (1), extra-link
    // is extra (2) and real is a mismatch (4).
    EXPECT_EQ(result.exitCode, 1 | 2 | 4) << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "outside/precious"), "do not touch");
    EXPECT_FALSE(Exists(folder / "outside/f"));
    EXPECT_FALSE(Exists(folder / "dst/extra-link"));
    // symlink_status looks at the entry itself. A plain is_directory on the path would follow a
    // link and also pass if the old link were still there.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / "dst/real")));
    EXPECT_TRUE(Exists(folder / "dst/real/f"));
}

TEST(Links, FollowedByDefaultWithALoopGuard) {
    TemporaryFolder folder;
    File(folder / "src/data/file", "content");
    // The target .. is resolved from the link's own folder, src/data, and so leads back to src.
    // Following it would copy the tree into itself without end.
    fs::create_directory_symlink("..", folder / "src/data/loop");
    fs::create_symlink("data/file", folder / "src/file-link");
    fs::create_directory_symlink("data", folder / "src/dir-link");
    const auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E", "/MT:4"}));
    // The loop is skipped without being counted as a failure, since a failure would have added 8.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/file-link"), "content");
    EXPECT_FALSE(fs::is_symlink(folder / "dst/file-link"));
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/dir-link/file"), "content");
    EXPECT_FALSE(Exists(folder / "dst/data/loop"));
}

struct LinkCase {
    const char* name;
    std::vector<std::string> switches;
    bool fileLinkCopied;
    // Checked only when the link was copied at all, so in rows that exclude the link the value has
    // no effect. The same holds for the folder link's flag.
    bool fileLinkIsLink;
    bool dirLinkCopied;
    bool dirLinkIsLink;
};

class LinkSwitches : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkSwitches, DecideWhatBecomesOfLinks) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    File(folder / "src/data/file", "content");
    // The targets are relative and data is copied in every row, so a link copied as a link finds
    // its target inside the destination too.
    fs::create_symlink("data/file", folder / "src/file-link");
    fs::create_directory_symlink("data", folder / "src/dir-link");
    std::vector<std::string> switches{"/E"};
    switches.insert(switches.end(), row.switches.begin(), row.switches.end());
    const auto result = ProgramRunner::RunRobocopy(Args(folder, switches));
    // data/file is a new copy in every row, so the code is 1 even where both links are excluded.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(Exists(folder / "dst/file-link"), row.fileLinkCopied);
    EXPECT_EQ(Exists(folder / "dst/dir-link"), row.dirLinkCopied);
    if (row.fileLinkCopied) {
        EXPECT_EQ(fs::is_symlink(folder / "dst/file-link"), row.fileLinkIsLink);
    }
    if (row.dirLinkCopied) {
        EXPECT_EQ(fs::is_symlink(folder / "dst/dir-link"), row.dirLinkIsLink);
    }
    // A second run finds everything the same.
    EXPECT_EQ(ProgramRunner::RunRobocopy(Args(folder, switches)).exitCode, 0);
}

// /XJ leaves out both kinds of link, /XJF those to files and /XJD those to folders; a link that is
// not excluded is followed and becomes an ordinary file or folder. /SL keeps both kinds as links,
// /SJ only those to folders.
INSTANTIATE_TEST_SUITE_P(Table, LinkSwitches,
                         testing::Values(LinkCase{"xj", {"/XJ"}, false, false, false, false},
                                         LinkCase{"xjf", {"/XJF"}, false, false, true, false},
                                         LinkCase{"xjd", {"/XJD"}, true, false, false, false},
                                         LinkCase{"sl", {"/SL"}, true, true, true, true},
                                         LinkCase{"sj", {"/SJ"}, true, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- roots that contain each other ----------------------------------------------------

TEST(Roots, MirrorNeverPurgesTheSourceInsideTheDestination) {
    TemporaryFolder folder;
    // Seen from the destination, the folder src is an entry that the source does not have, so by
    // name alone a mirror would purge it, and with it the files still to be copied.
    File(folder / "dst/src/a", "1");
    File(folder / "dst/old", "1");
    const auto result = ProgramRunner::RunRobocopy(
        {folder / "dst/src", folder / "dst", "/MIR", "/NP", "/NJH", "/NJS", "/R:0", "/W:0"});
    EXPECT_TRUE(Exists(folder / "dst/src/a"));
    EXPECT_TRUE(Exists(folder / "dst/a"));
    EXPECT_FALSE(Exists(folder / "dst/old"));
    // Only failure is ruled out here; whether the spared source folder counts as an extra is left
    // open.
    EXPECT_LT(result.exitCode, 8) << result.output;
}

TEST(Roots, DestinationInsideTheSourceIsNotCopiedIntoItself) {
    TemporaryFolder folder;
    File(folder / "src/a", "1");
    // The destination becomes an entry of the source tree as soon as it is created. The run must
    // leave it out, or it would find backup inside the source and copy it into backup/backup.
    const auto result = ProgramRunner::RunRobocopy(
        {folder / "src", folder / "src/backup", "/E", "/NP", "/NJH", "/NJS", "/R:0", "/W:0"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(Exists(folder / "src/backup/a"));
    EXPECT_FALSE(Exists(folder / "src/backup/backup"));
}

TEST(Roots, DestinationRootMayBeALink) {
    TemporaryFolder folder;
    File(folder / "src/a", "1");
    TemporaryFolder::MakeDirectory(folder / "disk");
    // The destination root itself may be a link and is followed, unlike a link below the root,
    // which is a mismatch when a source folder needs its place.
    fs::create_directory_symlink(folder / "disk", folder / "dst");
    EXPECT_EQ(ProgramRunner::RunRobocopy(Args(folder, {"/E"})).exitCode, 1);
    EXPECT_TRUE(Exists(folder / "disk/a"));
}

// ---- metadata, list only, create, move ------------------------------------------------

TEST(Metadata, ModesAndTimesOfFilesAndDirectories) {
    TemporaryFolder folder;
    File(folder / "src/locked/run.sh", "#!/bin/sh\n", baseTime + 123456789);
    ::chmod((folder / "src/locked/run.sh").c_str(), 0750);
    ::chmod((folder / "src/locked").c_str(), 0555);
    // Set last because creating run.sh inside the folder changes the folder's time. The odd 5
    // nanoseconds, like the fraction on the file, show whether the copy keeps times to the
    // nanosecond.
    TemporaryFolder::SetTime(folder / "src/locked", baseTime + 5);
    auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E", "/COPY:DAT", "/DCOPY:DAT"}));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const auto source = TreeSnapshot::Take(folder / "src", true);
    const auto copy = TreeSnapshot::Take(folder / "dst", true);
    // The folder has no write bit, so for an ordinary user this mode can only be put on the copy
    // after run.sh is in it. Its time has to wait as well, because each new entry changes it.
    EXPECT_EQ(copy.Entries().at("locked").mode, 0555u);
    EXPECT_EQ(copy.Entries().at("locked").writeTime, baseTime + 5);
    EXPECT_EQ(copy.Entries().at("locked/run.sh").mode, 0750u);
    EXPECT_EQ(copy.Entries().at("locked/run.sh").writeTime, baseTime + 123456789);

    // Without A the copy takes the source's bits less the umask: never more open than its source.
    TemporaryFolder plain;
    File(plain / "src/run.sh", "x", baseTime);
    ::chmod((plain / "src/run.sh").c_str(), 0700);
    ProgramRunner::RunRobocopy(Args(plain, {"/COPY:DT"}));
    // The umask can only be read by setting it, so it is set to 0 and put back at once. The
    // program inherits the same umask from this process, which makes the expected mode computable:
    // with 022, 0700 stays 0700.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(TreeSnapshot::Take(plain / "dst", false).Entries().at("run.sh").mode, 0700u & ~mask);
}

TEST(ListOnly, ChangesNothing) {
    TemporaryFolder folder;
    File(folder / "src/a", "new");
    File(folder / "src/b", "newer", baseTime + second);
    File(folder / "dst/b", "older", baseTime);
    File(folder / "dst/extra", "x");
    TemporaryFolder::MakeDirectory(folder / "dst/extradir");
    // Taken before the listing, so that any entry which /L wrongly creates, changes or purges
    // shows up as a difference.
    const auto before = TreeSnapshot::Take(folder / "dst", true);
    const auto result = ProgramRunner::RunRobocopy(Args(folder, {"/MIR", "/L"}));
    // a and b would be copied (1), and the extra file and folder would be purged (2).
    EXPECT_EQ(result.exitCode, 3) << result.output;
    EXPECT_EQ(before.DifferencesTo(TreeSnapshot::Take(folder / "dst", true)), "");
    // Extras are reported even without /MIR, so the code is 3 again.
    EXPECT_EQ(ProgramRunner::RunRobocopy(Args(folder, {"/L"})).exitCode, 3);
    EXPECT_FALSE(Exists(folder / "nothing"));
    // The destination does not exist here. A listing must cope with that, report what it would
    // copy, and still not create the folder.
    const auto list = ProgramRunner::RunRobocopy(
        {folder / "src", folder / "nothing", "/E", "/L", "/NJH", "/NJS"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_FALSE(Exists(folder / "nothing"));
}

TEST(Create, ZeroLengthFilesWithSourceTimesAndExistingDataKept) {
    TemporaryFolder folder;
    File(folder / "src/a/new", "content", baseTime);
    // This source file is newer and would normally replace the destination. /CREATE only makes
    // empty files, so applying it here would destroy the old data.
    File(folder / "src/kept", "newer content", baseTime + second);
    File(folder / "dst/kept", "old data", baseTime);
    const auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E", "/CREATE"}));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/a/new"), "");
    // The empty file already carries the source's time, so its size is the only sign that it is
    // not a finished copy.
    EXPECT_EQ(TemporaryFolder::WriteTime(folder / "dst/a/new"), baseTime);
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/kept"), "old data");
    // The next ordinary run sees the empty file as changed and fills it.
    ProgramRunner::RunRobocopy(Args(folder, {"/E", "/XO"}));
    // The times are equal, so /XO does not see the destination as newer, and the difference of 0
    // against 7 bytes makes the file changed.
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/a/new"), "content");
}

TEST(Move, FilesAndThenDirectories) {
    TemporaryFolder folder;
    File(folder / "src/sub/a", "1");
    File(folder / "src/same", "s");
    File(folder / "dst/same", "s");
    auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E", "/MOV"}));
    // Only sub/a is copied and then deleted from the source. The file same is skipped, and a file
    // that was not copied is not deleted; /MOV also leaves the emptied folder sub.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_FALSE(Exists(folder / "src/sub/a"));
    EXPECT_TRUE(Exists(folder / "src/sub"));
    EXPECT_TRUE(Exists(folder / "src/same"));
    EXPECT_TRUE(Exists(folder / "dst/sub/a"));

    // Gives the second run something to move, since sub is empty after the first.
    File(folder / "src/sub/b", "2");
    result = ProgramRunner::RunRobocopy(Args(folder, {"/E", "/MOVE"}));
    EXPECT_EQ(result.exitCode, 1 | 2) << "the moved file is now extra: " << result.output;
    EXPECT_FALSE(Exists(folder / "src/sub"));
    // /MOVE removes the folders below the source, but the source root stays.
    EXPECT_TRUE(Exists(folder / "src"));
    EXPECT_TRUE(Exists(folder / "dst/sub/b"));
}

TEST(Move, OntoTheSameFolderIsRefused) {
    TemporaryFolder folder;
    File(folder / "src/a", "keep me");
    fs::create_directory_symlink(folder / "src", folder / "same");
    // Both roots are one folder under two names. /IS would select the file even though it is
    // identical, and the move would then delete it as the source of a copy onto itself, so the run
    // has to stop before touching anything.
    const auto result = ProgramRunner::RunRobocopy(
        {folder / "src", folder / "same", "/MOV", "/IS", "/NJH", "/NJS", "/R:0", "/W:0"});
    EXPECT_EQ(result.exitCode, 16) << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "src/a"), "keep me");
}

// ---- failures -------------------------------------------------------------------------

TEST(Failures, AccessDeniedIsReportedWithTheWindowsCode) {
    TemporaryFolder folder;
    File(folder / "src/a", "new", baseTime + second);
    File(folder / "dst/a", "old", baseTime);
    // The immutable attribute on the folder stops new, renamed and deleted entries even for root,
    // whom ordinary permission bits would not hold back. Where it cannot be set the test is
    // skipped.
    if (ProgramRunner::Run("chattr", {"+i", folder / "dst"}).exitCode != 0) {
        GTEST_SKIP() << "no immutable attribute on this file system";
    }
    const auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E"}));
    // Cleared right after the run and before any check, because the temporary folder could not be
    // deleted while dst is immutable.
    ProgramRunner::Run("chattr", {"-i", folder / "dst"});
    EXPECT_EQ(result.exitCode, 8) << result.output;
    EXPECT_NE(result.output.find(" ERROR 5 (0x00000005) Copying File " + folder / "src/a" +
                                 "\nAccess is denied.\n"),
              std::string::npos)
        << result.output;
    // The failed copy must leave the earlier file whole, not emptied or half written.
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/a"), "old");
}

TEST(Failures, MissingSourceAndUnusableDestinationAreFatal) {
    TemporaryFolder folder;
    // Nothing has been created in the temporary folder yet, so the source is missing.
    auto result = ProgramRunner::RunRobocopy(Args(folder, {"/E"}));
    EXPECT_EQ(result.exitCode, 16);
    EXPECT_TRUE(std::regex_search(
        result.output,
        std::regex(
            R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 2 \(0x00000002\) Accessing Source Directory )" +
            folder / "src" + R"(/\nThe system cannot find the file specified\.\n)")))
        << result.output;

    File(folder / "src/a", "1");
    // A plain file holds the destination's name, so the folder cannot be created. This ends the
    // run with 16, whereas a single file that fails only adds 8.
    File(folder / "dst", "a file where the destination folder should be");
    result = ProgramRunner::RunRobocopy(Args(folder, {"/E"}));
    EXPECT_EQ(result.exitCode, 16) << result.output;
    EXPECT_NE(result.output.find("Creating Destination Directory"), std::string::npos);
}

TEST(Failures, InvalidParameterNamesItsPosition) {
    // Positions count from 1 and include both paths, so /BOGUS is number 4. The paths do not
    // exist, yet the output begins with the parameter error, so arguments are checked before the
    // folders are.
    const auto result = ProgramRunner::RunRobocopy({"/a/b", "/c/d", "/E", "/BOGUS", "/MIR"});
    EXPECT_EQ(result.exitCode, 16);
    EXPECT_TRUE(result.output.starts_with("ERROR : Invalid Parameter #4 : \"/BOGUS\"\n"))
        << result.output;
}

// ---- temporaries and interruption -----------------------------------------------------

class Interruption : public testing::TestWithParam<int> {};

// A run ended in the middle never leaves a partial file under a real name, and the next run
// repairs everything and leaves no temporary behind.
TEST_P(Interruption, LeavesNoTruncatedFileUnderARealName) {
    const int signal = GetParam();
    TemporaryFolder folder;
    std::string block(64 * 1024, 'b');
    // Spreads 400 files of 64 KiB, 25 MiB in all, over 20 folders. Together with the single file
    // of 48 MiB this keeps the run busy long enough for a signal to arrive in the middle.
    for (int i = 0; i < 400; ++i) {
        File(folder / ("src/d" + std::to_string(i % 20) + "/f" + std::to_string(i)), block);
    }
    std::string big(48 * 1024 * 1024, 'x');
    File(folder / "src/big.bin", big);
    const std::string log = folder / "out.txt";
    std::vector<std::string> arguments = Args(folder, {"/MIR", "/MT:2"});
    const pid_t pid = ProgramRunner::Start(ProgramRunner::Robocopy(), arguments, log);
    // Waits until the first folder appears, so that the signal hits a run that is already writing.
    // The wait ends after 2000 steps of at least a millisecond even if nothing appears.
    for (int i = 0; i < 2000 && !Exists(folder / "dst/d0"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, signal);
    // The process must be gone before the snapshots are taken, or it could still change the tree
    // while it is being read.
    const int exitCode = ProgramRunner::Wait(pid);

    const auto source = TreeSnapshot::Take(folder / "src", false);
    const auto copy = TreeSnapshot::Take(folder / "dst", false);
    for (const auto& [path, entry] : copy.Entries()) {
        // Temporaries are recognized by this part of their name and may be incomplete. Every other
        // regular file must exist in the source and have its full size.
        if (entry.kind != 'f' || path.find(".~robocopy-") != std::string::npos) {
            continue;
        }
        ASSERT_TRUE(source.Entries().contains(path)) << path;
        EXPECT_EQ(entry.content.size(), source.Entries().at(path).content.size()) << path;
    }
    // SIGTERM can be handled, so two endings are allowed: 1 if the run finished before the signal
    // took effect, or 8 and above if it was cut short, in which case it must have removed its
    // temporaries. SIGKILL gives the program no chance to clean up, so leftovers are accepted
    // until the next run.
    if (signal == SIGTERM) {
        EXPECT_TRUE(exitCode == 1 || exitCode >= 8) << exitCode;
        if (exitCode >= 8) {
            EXPECT_EQ(Temporaries(folder / "dst"), std::vector<std::string>{});
        }
    }
    // The same mirror again. How much is left to copy or purge depends on when the signal came, so
    // any code without a failure will do, and the comparison of the two trees afterwards decides.
    const auto result = ProgramRunner::RunRobocopy(arguments);
    EXPECT_LT(result.exitCode, 8) << result.output;
    EXPECT_EQ(TreeSnapshot::Take(folder / "src", false)
                  .DifferencesTo(TreeSnapshot::Take(folder / "dst", false)),
              "");
}

// The parameters are bare signal numbers, so the generator turns them into readable test names.
INSTANTIATE_TEST_SUITE_P(Signals, Interruption, testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return info.param == SIGKILL ? "kill" : "term"; });

} // namespace
