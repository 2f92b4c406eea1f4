// The engine against rsync on the same random trees: the two results must match byte for
// byte and time for time. A few trees per mode in the test run, a new seed each time;
// ROBOCOPY_DIFF_TREES raises the count for a soak and ROBOCOPY_DIFF_SEED repeats a run.
#include "support/ProgramRunner.h"
#include "support/RandomTree.h"
#include "support/TemporaryFolder.h"
#include "support/TreeSnapshot.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

using namespace quillmere::robocopy::test;

namespace {

// A row gives the same job in both programs' switches. The flags adjust the tree and the
// comparison: links goes to BuildSource, mismatches to MutateDestination, directoryTimes decides
// whether the snapshots include folder times, and excludeDirectory adds one folder name from the
// tree to both command lines.
struct Mode {
    const char* name;
    std::vector<std::string> robocopy;
    std::vector<std::string> rsync;
    bool links;
    bool mismatches;
    bool directoryTimes;
    bool excludeDirectory;
};

class Differential : public testing::TestWithParam<Mode> {};

// An unset or empty variable gives the fallback. strtoull reads leading decimal digits only, so
// "12x" gives 12 and text without digits gives 0.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST_P(Differential, MatchesRsync) {
    const Mode& mode = GetParam();
    const std::uint64_t trees = EnvironmentNumber("ROBOCOPY_DIFF_TREES", 3);
    const std::uint64_t firstSeed = EnvironmentNumber("ROBOCOPY_DIFF_SEED", std::random_device{}());
    for (std::uint64_t index = 0; index < trees; ++index) {
        // Trees count up from the first seed: 100 with three trees uses 100, 101 and 102. A
        // failure at 102 is repeated by setting the seed to 102, which makes it the first tree.
        const std::uint64_t seed = firstSeed + index;
        SCOPED_TRACE("mode " + std::string(mode.name) +
                     ", ROBOCOPY_DIFF_SEED=" + std::to_string(seed));
        TemporaryFolder folder;
        RandomTree tree(seed);
        const std::string source = folder / "src";
        tree.BuildSource(source, mode.links);
        // The starting destination: a faithful copy, then damaged and extended.
        const std::string follow =
            mode.robocopy.end() != std::find(mode.robocopy.begin(), mode.robocopy.end(), "/SL")
                ? "-a"
                : "-aL";
        // The slash after the source makes rsync copy the folder's contents, not the folder
        // itself. Links are kept or followed as the mode does, so the start resembles an earlier
        // run's result.
        ASSERT_EQ(ProgramRunner::Run("rsync", {follow, source + "/", folder / "start/"}).exitCode,
                  0);
        // The damage is done once, before the two copies, so both programs face the same
        // destination.
        tree.MutateDestination(folder / "start", mode.mismatches);
        ASSERT_EQ(ProgramRunner::Run("cp", {"-a", folder / "start", folder / "ours"}).exitCode, 0);
        ASSERT_EQ(ProgramRunner::Run("cp", {"-a", folder / "start", folder / "peer"}).exitCode, 0);

        std::vector<std::string> ours{source, folder / "ours"};
        ours.insert(ours.end(), mode.robocopy.begin(), mode.robocopy.end());
        std::vector<std::string> peer = mode.rsync;
        // Both switches match the name at any depth; the closing slash limits rsync's pattern to
        // folders.
        if (mode.excludeDirectory) {
            const std::string name = tree.SomeDirectoryName();
            ours.push_back("/XD");
            ours.push_back(name);
            peer.push_back("--exclude=" + name + "/");
        }
        for (const char* quiet : {"/NP", "/NJH", "/NJS", "/R:0", "/W:0"}) {
            ours.push_back(quiet);
        }
        peer.push_back(source + "/");
        peer.push_back(folder / "peer/");

        const auto result = ProgramRunner::RunRobocopy(ours);
        // Robocopy's exit code is a set of bits: 1, 2 and 4 report copies, extras and mismatches,
        // while 8 and above mean failure.
        ASSERT_LT(result.exitCode, 8) << result.output;
        const auto rsync = ProgramRunner::Run("rsync", peer);
        ASSERT_EQ(rsync.exitCode, 0) << rsync.output;

        const std::string differences =
            TreeSnapshot::Take(folder / "ours", mode.directoryTimes)
                .DifferencesTo(TreeSnapshot::Take(folder / "peer", mode.directoryTimes));
        EXPECT_EQ(differences, "") << result.output;

        // Nothing is left to do afterwards.
        const auto again = ProgramRunner::RunRobocopy(ours);
        // Bit 2 is left out because modes without /MIR keep extra files: 2 passes, but 3 has the
        // copy bit and fails.
        EXPECT_EQ(again.exitCode & (1 | 4 | 8), 0) << again.output;
        // EXPECT does not leave the test, so this stops at the first bad tree.
        if (HasFailure()) {
            return;
        }
    }
}

const Mode modes[] = {
    {"mirror_links_as_links",
     {"/MIR", "/COPY:DAT", "/DCOPY:DAT", "/SL", "/MT:8"},
     {"-a", "--delete"},
     true,
     true,
     true,
     false},
    {"mirror_following_links",
     {"/MIR", "/COPY:DAT", "/DCOPY:DAT", "/MT:3"},
     {"-aL", "--delete"},
     true,
     true,
     true,
     false},
    {"copy_subdirectories", {"/E"}, {"-aL"}, true, false, false, false},
    {"copy_excluding_older",
     {"/E", "/XO", "/MT:8"},
     {"-aL", "--update"},
     true,
     false,
     false,
     false},
    {"mirror_excluding_a_folder_name",
     {"/MIR", "/DCOPY:DAT", "/MT:4"},
     {"-aL", "--delete"},
     false,
     true,
     true,
     true},
};

INSTANTIATE_TEST_SUITE_P(Modes, Differential, testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
