/*
 * Tests the engine's building blocks separately: wildcard patterns, file classification, output
 * and summary text, error codes, folder exclusion, the retry loop and the work pool. Most tests
 * are tables, where a row holds the input and the expected result and one parameterised body feeds
 * it to a freshly built engine object. Classifier and EntryFilter take their settings from an
 * Options filled in beforehand. The retry tests share a fixture whose stop signal records waits
 * instead of sleeping, and the last test uses real threads to check how a pool may be destroyed.
 */
#include "engine/Classifier.h"
#include "engine/EntryFilter.h"
#include "engine/OutputFormat.h"
#include "engine/OutputSink.h"
#include "engine/RetryRunner.h"
#include "engine/RunStatistics.h"
#include "engine/StopSignal.h"
#include "engine/SystemError.h"
#include "engine/WildcardPattern.h"
#include "engine/WorkPool.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace quillmere::robocopy;

namespace {

struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class WildcardPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(WildcardPatternTest, Matches) {
    const auto& row = GetParam();
    EXPECT_EQ(WildcardPattern(row.pattern).Matches(row.name), row.matches)
        << row.pattern << " vs " << row.name;
}

// Case is ignored, "?" needs exactly one character and "*" may match nothing, so "?b*" rejects "b"
// while "*" accepts an empty name. "*.*" also accepts a name without a dot. In "a*b*c" the text
// must end with the c: "aXbYbZc" matches although b occurs twice, and "aXbYbZ" does not.
INSTANTIATE_TEST_SUITE_P(
    Table, WildcardPatternTest,
    testing::Values(PatternCase{"*.*", "noextension", true}, PatternCase{"*.*", ".hidden", true},
                    PatternCase{"*.tmp", "a.TMP", true}, PatternCase{"*.tmp", "a.tmp.bak", false},
                    PatternCase{"?b*", "abc", true}, PatternCase{"?b*", "b", false},
                    PatternCase{"$RECYCLE.BIN", "$Recycle.Bin", true},
                    PatternCase{"System Volume Information", "System Volume Information", true},
                    PatternCase{"cache", "cache2", false}, PatternCase{"a*b*c", "aXbYbZc", true},
                    PatternCase{"a*b*c", "aXbYbZ", false}, PatternCase{"日本*", "日本語", true},
                    PatternCase{"*", "", true}, PatternCase{"", "x", false},
                    // "*." selects names without an extension, as on Windows.
                    PatternCase{"*.", "README", true}, PatternCase{"*.", "notes.txt", false},
                    PatternCase{"*.", ".profile", false}, PatternCase{"read*.", "ReadMe", true},
                    PatternCase{"read*.", "readme.md", false}));

// Fields not set here stay zero, so two results differ only in the arguments passed. The default
// mode, 0100644, is a regular file that its owner can write and others can only read.
struct statx Facts(std::int64_t seconds, std::uint32_t nanoseconds, std::uint64_t size,
                   unsigned mode = 0100644) {
    struct statx info {};
    info.stx_mtime.tv_sec = seconds;
    info.stx_mtime.tv_nsec = nanoseconds;
    info.stx_size = size;
    info.stx_mode = static_cast<std::uint16_t>(mode);
    return info;
}

struct ClassCase {
    const char* name;
    struct statx source;
    struct statx destination;
    bool fat;
    bool daylight;
    FileClass expected;
};

class ClassifierTest : public testing::TestWithParam<ClassCase> {};

TEST_P(ClassifierTest, Classifies) {
    const auto& row = GetParam();
    Options options;
    options.fatFileTimes = row.fat;
    options.daylightSaving = row.daylight;
    // The source comes first, and the class describes it relative to the destination: 99 seconds
    // against 100 is Older. Swapping the arguments would turn Older into Newer.
    EXPECT_EQ(Classifier(options).Classify(row.source, row.destination), row.expected);
}

// The time rows sit on the edges of their rules. With FAT times, 102 s against 100 s is exactly
// two seconds and counts as equal, while one nanosecond more is Newer. The daylight rows differ by
// 3700 - 100 = 3600 seconds, exactly one hour, which is equal only with the option on. At equal
// times a different size gives Changed, and a different mode alone gives Tweaked.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifierTest,
    testing::Values(
        ClassCase{"newer_by_one_nanosecond", Facts(100, 2, 5), Facts(100, 1, 5), false, false,
                  FileClass::Newer},
        ClassCase{"older", Facts(99, 0, 5), Facts(100, 0, 5), false, false, FileClass::Older},
        ClassCase{"changed_size_same_time", Facts(100, 0, 5), Facts(100, 0, 6), false, false,
                  FileClass::Changed},
        ClassCase{"same", Facts(100, 7, 5), Facts(100, 7, 5), false, false, FileClass::Same},
        ClassCase{"tweaked_mode", Facts(100, 0, 5, 0100755), Facts(100, 0, 5, 0100644), false,
                  false, FileClass::Tweaked},
        ClassCase{"fat_window_two_seconds_equal", Facts(102, 0, 5), Facts(100, 0, 5), true, false,
                  FileClass::Same},
        ClassCase{"fat_window_exceeded", Facts(102, 1, 5), Facts(100, 0, 5), true, false,
                  FileClass::Newer},
        ClassCase{"daylight_hour_equal", Facts(3700, 0, 5), Facts(100, 0, 5), false, true,
                  FileClass::Same},
        ClassCase{"hour_without_daylight_is_newer", Facts(3700, 0, 5), Facts(100, 0, 5), false,
                  false, FileClass::Newer}),
    [](const auto& info) { return std::string(info.param.name); });

// By default Same and Tweaked files are skipped while Lonely and Older ones are copied. The second
// classifier turns three classes off and Tweaked on, and Newer and Same must keep their usual
// answers.
TEST(ClassifierDecisions, ExclusionSwitchesSkipTheirClassOnly) {
    Options options;
    const Classifier plain(options);
    EXPECT_TRUE(plain.ShouldCopy(FileClass::Lonely));
    EXPECT_TRUE(plain.ShouldCopy(FileClass::Older));
    EXPECT_FALSE(plain.ShouldCopy(FileClass::Same));
    EXPECT_FALSE(plain.ShouldCopy(FileClass::Tweaked));

    // The options change only after the checks on the first classifier, so those checks do not
    // depend on whether it keeps its own copy of them.
    options.excludeOlder = options.excludeLonely = options.excludeChanged = true;
    options.includeTweaked = true;
    const Classifier custom(options);
    EXPECT_FALSE(custom.ShouldCopy(FileClass::Older));
    EXPECT_FALSE(custom.ShouldCopy(FileClass::Lonely));
    EXPECT_FALSE(custom.ShouldCopy(FileClass::Changed));
    EXPECT_TRUE(custom.ShouldCopy(FileClass::Newer));
    EXPECT_TRUE(custom.ShouldCopy(FileClass::Tweaked));
    EXPECT_FALSE(custom.ShouldCopy(FileClass::Same));
}

TEST(OutputFormatTest, LineShapesMatchTheReference) {
    // The label and the count share 20 columns between the tabs, with the count at the right edge:
    // "  New Dir" takes 9, leaving 11 for the 2. An empty label keeps the width, and so does the
    // -1 of an extra folder.
    EXPECT_EQ(OutputFormat::DirectoryLine("  New Dir", 2, "/src/sub/"),
              "\t  New Dir          2\t/src/sub/\n");
    EXPECT_EQ(OutputFormat::DirectoryLine("", 3, "/src/"), "\t                   3\t/src/\n");
    EXPECT_EQ(OutputFormat::DirectoryLine("*EXTRA Dir", -1, "/dst/old/"),
              "\t*EXTRA Dir        -1\t/dst/old/\n");
    // The size is right-aligned in 8 columns, so 825 gets five blanks before it.
    EXPECT_EQ(OutputFormat::FileLine("    New File  ", "825", "Connect.bat"),
              "\t    New File  \t\t     825\tConnect.bat\n");
    EXPECT_EQ(OutputFormat::WaitLine(1), "Waiting 1 seconds... Retrying...\n");
    EXPECT_EQ(OutputFormat::RetryLimitLines(), "\nERROR: RETRY LIMIT EXCEEDED.\n");
    const std::string error =
        OutputFormat::ErrorLines(0, 5, "Copying File", "/src/a", "Access is denied.");
    // Only the shape of the date and time is checked, so the result does not depend on the time
    // zone. The error code appears twice, in decimal and as eight hexadecimal digits.
    EXPECT_TRUE(std::regex_match(
        error,
        std::regex(
            R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 5 \(0x00000005\) Copying File /src/a\nAccess is denied\.\n)")))
        << error;
}

// Below 1048576 bytes the plain number is printed; from there on the value is divided by powers of
// 1024 and shown with one decimal. 30198989 / 1048576 is just over 28.8, hence "28.8 m". The
// second argument turns the units off.
TEST(OutputFormatTest, SizeUnitRule) {
    EXPECT_EQ(OutputFormat::Size(0, false), "0");
    EXPECT_EQ(OutputFormat::Size(1048575, false), "1048575");
    EXPECT_EQ(OutputFormat::Size(1048576, false), "1.0 m");
    EXPECT_EQ(OutputFormat::Size(30198989, false), "28.8 m");
    EXPECT_EQ(OutputFormat::Size(3ULL * 1024 * 1024 * 1024, false), "3.0 g");
    EXPECT_EQ(OutputFormat::Size(5ULL << 40, false), "5.0 t");
    EXPECT_EQ(OutputFormat::Size(30198989, true), "30198989");
}

TEST(SystemErrorTest, MapsErrnoToWindowsCodes) {
    struct Row {
        int error;
        bool path;
        std::uint32_t code;
        const char* message;
    };
    // ENOENT is the one error listed with both flag values: the flag chooses between the missing
    // file (2) and the missing path (3). Several errors may share a code, as EACCES and EPERM do,
    // so a code does not lead back to a single errno.
    const Row rows[] = {
        {EACCES, false, 5, "Access is denied."},
        {EPERM, false, 5, "Access is denied."},
        {ENOENT, false, 2, "The system cannot find the file specified."},
        {ENOENT, true, 3, "The system cannot find the path specified."},
        {ENOSPC, false, 112, "There is not enough space on the disk."},
        {EBUSY, false, 32,
         "The process cannot access the file because it is being used by another process."},
        {ETXTBSY, false, 32,
         "The process cannot access the file because it is being used by another process."},
        {EROFS, false, 19, "The media is write protected."},
        {ENAMETOOLONG, false, 206, "The filename or extension is too long."},
        {EIO, false, 1117, "The request could not be performed because of an I/O device error."},
        {EFBIG, false, 223, "The file size exceeds the limit allowed and cannot be saved."},
    };
    for (const auto& row : rows) {
        const SystemError mapped = SystemError::FromErrno(row.error, row.path);
        EXPECT_EQ(mapped.code, row.code) << row.error;
        EXPECT_EQ(mapped.message, row.message) << row.error;
    }
    // EXDEV stands for errors without a row of their own. They get the general code 1359, and the
    // message must be longer than the fixed sentence, so some further text has to follow it.
    const SystemError other = SystemError::FromErrno(EXDEV);
    EXPECT_EQ(other.code, 1359u);
    EXPECT_TRUE(other.message.starts_with("An internal error occurred."));
    EXPECT_GT(other.message.size(), std::string("An internal error occurred.").size());
}

struct SummaryCase {
    const char* name;
    std::uint64_t bytes;
    bool exactBytes;
    const char* row;
};

class SummaryBytes : public testing::TestWithParam<SummaryCase> {};

// Every column keeps a blank before it, however large the number.
TEST_P(SummaryBytes, ColumnsNeverTouch) {
    const auto& row = GetParam();
    RunStatistics statistics;
    statistics.bytes.total = row.bytes;
    statistics.bytes.copied = row.bytes;
    const std::string table = statistics.SummaryTable(row.exactBytes);
    // Only the Bytes row is compared, from its label up to but not including the newline. Total
    // and copied hold the value under test and the other four columns stay zero.
    const auto start = table.find("     Bytes :");
    ASSERT_NE(start, std::string::npos) << table;
    EXPECT_EQ(table.substr(start, table.find('\n', start) - start), row.row) << table;
}

// Columns are 10 wide. 1310720000 already has 10 digits, so in exact form it needs an extra blank
// and pushes the rest of the row to the right. With units the table shows two decimals: 1310720000
// / 1024^3 is about 1.22. The largest 64-bit value rounds to 16.00 e and still fits.
INSTANTIATE_TEST_SUITE_P(
    Table, SummaryBytes,
    testing::Values(
        SummaryCase{"small_in_bytes", 825, false,
                    "     Bytes :       825       825         0         0         0         0"},
        SummaryCase{"one_gigabyte_and_more_in_units", 1310720000, false,
                    "     Bytes :    1.22 g    1.22 g         0         0         0         0"},
        SummaryCase{"megabytes", 30198989, false,
                    "     Bytes :   28.80 m   28.80 m         0         0         0         0"},
        SummaryCase{"exact_bytes_wider_than_the_column", 1310720000, true,
                    "     Bytes : 1310720000 1310720000         0         0         0         0"},
        SummaryCase{"largest_value_in_units", UINT64_MAX, false,
                    "     Bytes :   16.00 e   16.00 e         0         0         0         0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrintableCase {
    const char* name;
    std::string text;
    std::string printed;
};

class PrintableNames : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableNames, ControlCharactersBecomeQuestionMarks) {
    const auto& row = GetParam();
    EXPECT_EQ(OutputFormat::Printable(row.text), row.printed);
    // Whatever the name, a file line stays one line.
    const std::string line = OutputFormat::FileLine("    New File  ", "1", row.text);
    // The first newline must also be the last character, which proves there is exactly one; a line
    // without any fails too, because find then returns npos.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

// Each control character becomes one question mark, even when it takes two bytes: \xc2\x85 is
// U+0085 in UTF-8. The literal is split after \x7f and \x85 because a hexadecimal escape would
// otherwise take in the following b or c as another digit. Bytes that are not valid UTF-8 pass
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintableNames,
    testing::Values(PrintableCase{"plain", "report 2026.txt", "report 2026.txt"},
                    PrintableCase{"japanese_unchanged", "日本語.txt", "日本語.txt"},
                    PrintableCase{"newline_faking_an_error_line",
                                  "a\n2026/01/01 00:00:00 ERROR 5 (0x00000005) x",
                                  "a?2026/01/01 00:00:00 ERROR 5 (0x00000005) x"},
                    PrintableCase{"tab_and_carriage_return", "a\tb\rc", "a?b?c"},
                    PrintableCase{"delete_and_c1_next_line",
                                  "a\x7f"
                                  "b\xc2\x85"
                                  "c",
                                  "a?b?c"},
                    PrintableCase{"not_utf8_kept", "a\xff\xfe", "a\xff\xfe"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExcludedPathCase {
    const char* name;
    std::string source;
    std::string rule;
    const char* relativePath;
    bool excluded;
};

class ExcludedPaths : public testing::TestWithParam<ExcludedPathCase> {};

// Folder paths are compared in one absolute, normalised form, however each was written.
TEST_P(ExcludedPaths, MatchWhateverTheSpelling) {
    const auto& row = GetParam();
    // The table cannot know where the test runs, so HERE stands for the current folder and is
    // filled in at run time. Only the first occurrence is replaced, and text without it, such as
    // "data/src", stays relative.
    const auto expand = [](std::string text) {
        if (const auto at = text.find("HERE"); at != std::string::npos) {
            text.replace(at, 4, std::filesystem::current_path().string());
        }
        return text;
    };
    Options options;
    options.source = expand(row.source);
    options.excludeDirs = {expand(row.rule)};
    const EntryFilter filter(options, 0);
    const std::string_view relative = row.relativePath;
    const auto slash = relative.rfind('/');
    // The filter wants the folder's own name as well as its path below the source: "sub/cache"
    // gives "cache", and a path without a slash is its own name.
    const auto name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    EXPECT_EQ(filter.IsDirectoryExcluded(name, relative), row.excluded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExcludedPaths,
    testing::Values(
        ExcludedPathCase{"relative_source", "data/src", "HERE/data/src/cache", "cache", true},
        ExcludedPathCase{"dotted_relative_source", "./data/../data/src/", "HERE/data/src/cache",
                         "cache", true},
        ExcludedPathCase{"rule_with_dots_and_slashes", "data/src", "HERE//data/./src/cache/",
                         "cache", true},
        ExcludedPathCase{"absolute_source", "HERE/data/src", "HERE/data/src/cache", "cache", true},
        ExcludedPathCase{"deeper_folder_of_that_name_is_not_the_path", "data/src",
                         "HERE/data/src/cache", "sub/cache", false},
        ExcludedPathCase{"wildcard_path", "data/src", "HERE/data/src/*/cache", "sub/cache", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The retry loop with a fake clock: the waits are recorded, not slept.
class RetryRunnerTest : public testing::Test {
protected:
    // The function given to the stop signal takes the place of the real wait and only notes the
    // seconds asked for.
    RetryRunnerTest()
        : stop([this](int seconds) { waits.push_back(seconds); })
        , sink(::open("/dev/null", O_WRONLY | O_CLOEXEC), true) {}

    // Declared before the stop signal, whose function writes to it: members are built in this
    // order and destroyed in reverse, so the list outlives the signal.
    std::vector<int> waits;
    StopSignal stop;
    OutputSink sink;
};

TEST_F(RetryRunnerTest, RetriesThenReportsTheLimit) {
    // The first number counts retries, not attempts: 2 retries make 3 attempts with 2 waits
    // between them. The second is the wait in seconds.
    const RetryRunner runner(2, 0, stop, sink);
    std::string block;
    int attempts = 0;
    const int result = runner.Run(block, "Copying File", "/src/a", false, [&attempts] {
        ++attempts;
        return EACCES;
    });
    EXPECT_EQ(result, EACCES);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(waits, (std::vector<int>{0, 0}));
    // Two failures are each followed by a waiting line; the third has none and ends with the limit
    // message. With a wait of zero the text is still in the block when Run returns, so it can be
    // checked here.
    const std::regex shape(
        R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 5 \(0x00000005\) Copying File /src/a\nAccess is denied\.\nWaiting 0 seconds\.\.\. Retrying\.\.\.\n){2})"
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 5 \(0x00000005\) Copying File /src/a\nAccess is denied\.\n\nERROR: RETRY LIMIT EXCEEDED\.\n)");
    EXPECT_TRUE(std::regex_match(block, shape)) << block;
}

TEST_F(RetryRunnerTest, SucceedsOnALaterAttemptAfterTheConfiguredWait) {
    const RetryRunner runner(5, 30, stop, sink);
    std::string block;
    int attempts = 0;
    // Attempts 1 and 2 fail with EBUSY and the third succeeds, so two of the five retries are used
    // and 30 seconds are asked for twice.
    const int result = runner.Run(block, "Copying File", "/src/a", false,
                                  [&attempts] { return ++attempts < 3 ? EBUSY : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(waits, (std::vector<int>{30, 30}));
    // With a real wait the lines were written out before waiting; nothing stays behind.
    EXPECT_TRUE(block.empty());
}

TEST_F(RetryRunnerTest, StopDuringTheWaitEndsWithoutMoreAttempts) {
    // The wait function must call the very signal it is passed to, which does not exist yet when
    // the lambda is written. The lambda holds a reference to this pointer, and the pointer is set
    // before Run can cause a wait.
    StopSignal* self = nullptr;
    StopSignal stopping([&self](int) { self->RequestStop(); });
    self = &stopping;
    const RetryRunner runner(1000000, 30, stopping, sink);
    std::string block;
    int attempts = 0;
    const int result = runner.Run(block, "Copying File", "/src/a", false, [&attempts] {
        ++attempts;
        return EIO;
    });
    // A stop replaces the error of the last attempt: the caller gets ECANCELED, not EIO, and the
    // million retries still allowed are dropped.
    EXPECT_EQ(result, ECANCELED);
    EXPECT_EQ(attempts, 1);
}

// The publisher hands the walk's last work to the pool from a thread of its own; once that work
// has run, the engine destroys the pool while that thread may still be returning from Submit.
// Under ThreadSanitizer a touch of the pool after its lock is released is reported in any order.
TEST(WorkPoolTest, MayBeDestroyedOnceTheLastTaskSubmittedFromOutsideHasRun) {
    // The overlap depends on timing, so a fresh pool is tried 50 times.
    for (int round = 0; round < 50; ++round) {
        auto pool = std::make_unique<WorkPool>(2);
        // The thread gets a reference to the pool itself, not to the unique_ptr, because reset
        // changes that pointer while the thread may still be running.
        WorkPool& submitTo = *pool;
        std::atomic<bool> ran = false;
        std::thread outside([&submitTo, &ran] { submitTo.Submit([&ran] { ran = true; }); });
        while (!ran) {
            std::this_thread::yield();
        }
        // The flag shows only that the task's body has run; the worker may still be finishing up,
        // so the pool must be idle before it goes.
        pool->WaitIdle();
        // The pool is destroyed before the join on purpose. Joining first would guarantee that
        // Submit had returned, and the case under test could no longer occur.
        pool.reset();
        outside.join();
    }
}

} // namespace
