/*
 * Checks how a robocopy command line becomes Options, or an error that names the offending
 * argument. Two tables drive two parameterised tests: each accepted row carries a predicate over
 * the parsed options, each rejected row the expected position and message. Both go through Parse,
 * which fixes the paths that exist, so the outcome does not depend on the machine's disk. A new
 * case needs only a new row.
 */
#include "engine/ArgumentParser.h"

#include <functional>
#include <gtest/gtest.h>

using quillmere::robocopy::ArgumentParser;
using quillmere::robocopy::Options;
using quillmere::robocopy::ParseResult;

namespace {

ParseResult Parse(std::vector<std::string> arguments) {
    // A one-level path such as "/existing" has the same shape as a switch such as "/E". The parser
    // is given this check for existing paths, and one row expects "/existing" to be taken as the
    // source.
    return ArgumentParser::Parse(arguments, [](const std::string& path) {
        return path == "/existing" || path == "/XYZ-folder";
    });
}

struct AcceptCase {
    const char* name;
    std::vector<std::string> arguments;
    // Tests just the options the row is about; a change in another field goes unnoticed by that
    // row.
    std::function<bool(const Options&)> check;
};

class AcceptedArguments : public testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptedArguments, SetTheOptions) {
    const auto& row = GetParam();
    const ParseResult result = Parse(row.arguments);
    // Has to be an ASSERT: a failed parse ends the test here, before Value() is asked of a result
    // that holds an error.
    ASSERT_TRUE(result) << result.Error().error << " #" << result.Error().invalidPosition;
    EXPECT_TRUE(row.check(result.Value()));
}

const AcceptCase accepted[] = {
    {"defaults",
     {"/in/s", "/out/d"},
     [](const Options& o) {
         // Without switches, files carry data, attributes and timestamps, but folders only data
         // and attributes.
         return o.source == "/in/s" && o.destination == "/out/d" && !o.subdirectories &&
                o.threads == 1 && o.retries == 1000000 && o.waitSeconds == 30 && o.fileFlags.data &&
                o.fileFlags.attributes && o.fileFlags.timestamps && o.dirFlags.data &&
                o.dirFlags.attributes && !o.dirFlags.timestamps;
     }},
    {"app_default_preset",
     {"/src/a", "/dst/b", "/E", "/XO", "/COPY:DAT", "/DCOPY:DAT", "/MT:16", "/R:0", "/W:0", "/XJF",
      "/XJD", "/XD", "System Volume Information", "$RECYCLE.BIN", "/NP", "/NJH", "/NJS", "/TEE"},
     [](const Options& o) {
         // /DCOPY:DAT adds the folder timestamps that are off by default. /XD takes both names,
         // blanks included, and stops at /NP.
         return o.source == "/src/a" && o.subdirectories && o.emptySubdirectories &&
                o.excludeOlder && o.dirFlags.timestamps && o.threads == 16 && o.retries == 0 &&
                o.waitSeconds == 0 && o.excludeFileLinks && o.excludeDirLinks &&
                o.excludeDirs ==
                    std::vector<std::string>{"System Volume Information", "$RECYCLE.BIN"} &&
                o.noHeader && o.noSummary && o.tee;
     }},
    {"names_starting_with_a_dash_are_file_specs",
     {"/in/s", "/out/d", "-r", "--help", "/E"},
     [](const Options& o) {
         // Only a slash starts a switch, so "-r" and "--help" are file patterns and switchesText
         // holds "/E" alone.
         return o.includePatterns == std::vector<std::string>{"-r", "--help"} && o.subdirectories &&
                o.switchesText == std::vector<std::string>{"/E"};
     }},
    {"case_insensitive_and_mirror",
     {"/in/s", "/out/d", "/mir", "/copy:dt", "/dcopy:dt", "/fft"},
     [](const Options& o) {
         // /copy:dt replaces the default flags instead of adding to them, which is why attributes
         // are expected to be off.
         return o.purge && o.emptySubdirectories && !o.fileFlags.attributes &&
                o.fileFlags.timestamps && o.fatFileTimes && !o.dirFlags.attributes;
     }},
    {"copyall_secfix_windows_only_switches",
     {"/in/s", "/out/d", "/COPYALL", "/SECFIX", "/COMPRESS", "/ZB", "/Z", "/B", "/J", "/IM",
      "/A+:RH", "/XA:S"},
     [](const Options& o) { return o.fileFlags.security && o.fileFlags.owner && o.securityFix; }},
    {"xf_and_xd_take_following_names_and_paths",
     {"/in/s", "/out/d", "/XF", "*.tmp", "a b.txt", "/XD", "cache", "/s/skip/this", "/PURGE"},
     [](const Options& o) {
         // "/s/skip/this" begins with a slash but still belongs to /XD's list, whereas /PURGE ends
         // the list and takes effect.
         return o.excludeFiles == std::vector<std::string>{"*.tmp", "a b.txt"} &&
                o.excludeDirs == std::vector<std::string>{"cache", "/s/skip/this"} && o.purge;
     }},
    {"include_specs_after_the_folders",
     {"/in/s", "/out/d", "*.jpg", "*.PNG", "/S"},
     [](const Options& o) {
         // /S leaves empty folders out; /E, in the preset row above, includes them.
         return o.includePatterns == std::vector<std::string>{"*.jpg", "*.PNG"} &&
                o.subdirectories && !o.emptySubdirectories;
     }},
    {"limits_and_levels",
     {"/in/s", "/out/d", "/LEV:2", "/MAX:1000", "/MIN:10", "/MAXAGE:7", "/MINAGE:20240101"},
     [](const Options& o) {
         // Sizes become numbers, but ages stay text, since the same switch takes days ("7") or a
         // date ("20240101").
         return o.levels == 2 && o.maxSize == 1000u && o.minSize == 10u && o.maxAge == "7" &&
                o.minAge == "20240101";
     }},
    {"bare_mt_means_eight",
     {"/in/s", "/out/d", "/MT"},
     [](const Options& o) { return o.threads == 8; }},
    {"log_keeps_file_name_case",
     {"/in/s", "/out/d", "/LOG+:/tmp/My.Log", "/V", "/FP", "/BYTES"},
     [](const Options& o) {
         // Switches match in any case, yet the path after /LOG+: must keep its capitals; the plus
         // sign sets logAppend.
         return o.logFile == "/tmp/My.Log" && o.logAppend && o.verbose && o.fullPath && o.bytes;
     }},
    {"single_level_path_that_exists",
     {"/existing", "/d/x", "/E"},
     [](const Options& o) { return o.source == "/existing"; }},
    {"links_move_list",
     {"/in/s", "/out/d", "/SL", "/MOVE", "/L", "/CREATE", "/XJ"},
     [](const Options& o) {
         // /SL, /MOVE and /XJ each set a pair of options, one for files and one for folders.
         return o.copyFileLinks && o.copyDirLinks && o.moveFiles && o.moveDirectories &&
                o.listOnly && o.createOnly && o.excludeFileLinks && o.excludeDirLinks;
     }},
};

// The row's name becomes part of the test's name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedArguments, testing::ValuesIn(accepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
    const char* name;
    std::vector<std::string> arguments;
    // Counts from 1 and includes the folders, so "/FOO" after two folders and "/E" is 4. It is 0
    // when something is missing and no argument is to blame.
    int position;
    const char* error;
};

class RejectedArguments : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectedArguments, NameThePosition) {
    const auto& row = GetParam();
    const ParseResult result = Parse(row.arguments);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Error().invalidPosition, row.position);
    EXPECT_EQ(result.Error().error, row.error);
    // Position 0 has no argument to compare, and subtracting 1 from it would index outside the
    // list.
    if (row.position > 0) {
        EXPECT_EQ(result.Error().invalidArgument,
                  row.arguments[static_cast<std::size_t>(row.position - 1)]);
    }
}

// A bad switch is expected to give a position and an empty message, a missing folder a message and
// position 0. The thread counts 0 and 129 lie just outside robocopy's range of 1 to 128.
const RejectCase rejected[] = {
    {"unknown_switch", {"/in/s", "/out/d", "/E", "/FOO"}, 4, ""},
    {"thread_count_too_high", {"/in/s", "/out/d", "/MT:129"}, 3, ""},
    {"thread_count_zero", {"/in/s", "/out/d", "/MT:0"}, 3, ""},
    {"retry_not_a_number", {"/in/s", "/out/d", "/R:x"}, 3, ""},
    {"copy_flag_unknown", {"/in/s", "/out/d", "/COPY:DQ"}, 3, ""},
    {"dcopy_owner_is_not_a_folder_flag", {"/in/s", "/out/d", "/DCOPY:O"}, 3, ""},
    {"empty_log_name", {"/in/s", "/out/d", "/LOG:"}, 3, ""},
    {"no_arguments", {}, 0, "No Source Directory Specified."},
    {"no_destination", {"/s/x"}, 0, "No Destination Directory Specified."},
};

INSTANTIATE_TEST_SUITE_P(Table, RejectedArguments, testing::ValuesIn(rejected),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
