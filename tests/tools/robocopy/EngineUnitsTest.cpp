#include "engine/Classifier.h"
#include "engine/OutputFormat.h"
#include "engine/OutputSink.h"
#include "engine/RetryRunner.h"
#include "engine/StopSignal.h"
#include "engine/SystemError.h"
#include "engine/TemporaryName.h"
#include "engine/WildcardPattern.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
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

INSTANTIATE_TEST_SUITE_P(
    Table, WildcardPatternTest,
    testing::Values(PatternCase{"*.*", "noextension", true}, PatternCase{"*.*", ".hidden", true},
                    PatternCase{"*.tmp", "a.TMP", true}, PatternCase{"*.tmp", "a.tmp.bak", false},
                    PatternCase{"?b*", "abc", true}, PatternCase{"?b*", "b", false},
                    PatternCase{"$RECYCLE.BIN", "$Recycle.Bin", true},
                    PatternCase{"System Volume Information", "System Volume Information", true},
                    PatternCase{"cache", "cache2", false}, PatternCase{"a*b*c", "aXbYbZc", true},
                    PatternCase{"a*b*c", "aXbYbZ", false}, PatternCase{"日本*", "日本語", true},
                    PatternCase{"*", "", true}, PatternCase{"", "x", false}));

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
    EXPECT_EQ(Classifier(options).Classify(row.source, row.destination), row.expected);
}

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

TEST(ClassifierDecisions, ExclusionSwitchesSkipTheirClassOnly) {
    Options options;
    const Classifier plain(options);
    EXPECT_TRUE(plain.ShouldCopy(FileClass::Lonely));
    EXPECT_TRUE(plain.ShouldCopy(FileClass::Older));
    EXPECT_FALSE(plain.ShouldCopy(FileClass::Same));
    EXPECT_FALSE(plain.ShouldCopy(FileClass::Tweaked));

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
    EXPECT_EQ(OutputFormat::DirectoryLine("  New Dir", 2, "/src/sub/"),
              "\t  New Dir          2\t/src/sub/\n");
    EXPECT_EQ(OutputFormat::DirectoryLine("", 3, "/src/"), "\t                   3\t/src/\n");
    EXPECT_EQ(OutputFormat::DirectoryLine("*EXTRA Dir", -1, "/dst/old/"),
              "\t*EXTRA Dir        -1\t/dst/old/\n");
    EXPECT_EQ(OutputFormat::FileLine("    New File  ", "825", "Connect.bat"),
              "\t    New File  \t\t     825\tConnect.bat\n");
    EXPECT_EQ(OutputFormat::WaitLine(1), "Waiting 1 seconds... Retrying...\n");
    EXPECT_EQ(OutputFormat::RetryLimitLines(), "\nERROR: RETRY LIMIT EXCEEDED.\n");
    const std::string error =
        OutputFormat::ErrorLines(0, 5, "Copying File", "/src/a", "Access is denied.");
    EXPECT_TRUE(std::regex_match(
        error,
        std::regex(
            R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 5 \(0x00000005\) Copying File /src/a\nAccess is denied\.\n)")))
        << error;
}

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
    };
    for (const auto& row : rows) {
        const SystemError mapped = SystemError::FromErrno(row.error, row.path);
        EXPECT_EQ(mapped.code, row.code) << row.error;
        EXPECT_EQ(mapped.message, row.message) << row.error;
    }
    const SystemError other = SystemError::FromErrno(EXDEV);
    EXPECT_EQ(other.code, 1359u);
    EXPECT_TRUE(other.message.starts_with("An internal error occurred."));
    EXPECT_GT(other.message.size(), std::string("An internal error occurred.").size());
}

TEST(TemporaryNameTest, RecognisesOnlyItsOwnShapeAndDeadOwners) {
    const std::string mine = TemporaryName::Make(7);
    EXPECT_TRUE(TemporaryName::IsTemporary(mine));
    EXPECT_FALSE(TemporaryName::IsStale(mine));
    // Process ids above the kernel's maximum never exist.
    EXPECT_TRUE(TemporaryName::IsStale(".~robocopy-999999999-3.tmp"));
    for (const char* name : {".~robocopy-12-.tmp", ".~robocopy--3.tmp", ".~robocopy-x-3.tmp",
                             "~robocopy-12-3.tmp", ".~robocopy-12-3.tmpx", "report.tmp"}) {
        EXPECT_FALSE(TemporaryName::IsTemporary(name)) << name;
        EXPECT_FALSE(TemporaryName::IsStale(name)) << name;
    }
}

// The retry loop with a fake clock: the waits are recorded, not slept.
class RetryRunnerTest : public testing::Test {
protected:
    RetryRunnerTest()
        : stop([this](int seconds) { waits.push_back(seconds); })
        , sink(::open("/dev/null", O_WRONLY | O_CLOEXEC), true) {}

    std::vector<int> waits;
    StopSignal stop;
    OutputSink sink;
};

TEST_F(RetryRunnerTest, RetriesThenReportsTheLimit) {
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
    const std::regex shape(
        R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 5 \(0x00000005\) Copying File /src/a\nAccess is denied\.\nWaiting 0 seconds\.\.\. Retrying\.\.\.\n){2})"
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR 5 \(0x00000005\) Copying File /src/a\nAccess is denied\.\n\nERROR: RETRY LIMIT EXCEEDED\.\n)");
    EXPECT_TRUE(std::regex_match(block, shape)) << block;
}

TEST_F(RetryRunnerTest, SucceedsOnALaterAttemptAfterTheConfiguredWait) {
    const RetryRunner runner(5, 30, stop, sink);
    std::string block;
    int attempts = 0;
    const int result = runner.Run(block, "Copying File", "/src/a", false,
                                  [&attempts] { return ++attempts < 3 ? EBUSY : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(waits, (std::vector<int>{30, 30}));
    // With a real wait the lines were written out before waiting; nothing stays behind.
    EXPECT_TRUE(block.empty());
}

TEST_F(RetryRunnerTest, StopDuringTheWaitEndsWithoutMoreAttempts) {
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
    EXPECT_EQ(result, ECANCELED);
    EXPECT_EQ(attempts, 1);
}

} // namespace
