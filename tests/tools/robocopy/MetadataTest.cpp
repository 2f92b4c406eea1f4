// Modes, owners, extended attributes, POSIX ACLs and capabilities of copies: a copy is never
// more open than its source, folders get what the switches ask as files do, and what cannot be
// copied is an error line. Fixtures are made with setfattr, setfacl and setcap.
#include "support/MountedFileSystem.h"
#include "support/PathFacts.h"
#include "support/ProgramRunner.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace quillmere::robocopy::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> quiet = {"/NP", "/NJH", "/NJS", "/R:0", "/W:0"};

std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& switches) {
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.insert(arguments.end(), quiet.begin(), quiet.end());
    return arguments;
}

mode_t Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Every extended attribute of a file or folder, by name.
std::map<std::string, std::string> Attributes(const std::string& path) {
    std::map<std::string, std::string> found;
    std::string names(65536, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < size;) {
        const std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        std::string value(65536, '\0');
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        found[name] = value.substr(0, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    }
    return found;
}

bool Succeeds(const std::string& program, const std::vector<std::string>& arguments) {
    return ProgramRunner::Run(program, arguments).exitCode == 0;
}

std::regex ErrorLine(int code, const std::string& action, const std::string& path) {
    return std::regex(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR )" + std::to_string(code) +
                      R"( \(0x[0-9A-F]{8}\) )" + action + " " + path + "\n");
}

// ---- never more open than the source -----------------------------------------------------

struct PrivateCase {
    const char* name;
    std::vector<std::string> switches;
    unsigned sourceMode;
    bool destinationExists; // an earlier copy, made more open than the source is now
};

class PrivateFolders : public testing::TestWithParam<PrivateCase> {};

// Seen while the run writes into it, after a SIGKILL, and at the end: the copy of a private
// folder grants nobody what its source does not.
TEST_P(PrivateFolders, AreNeverMoreOpenThanTheirSource) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    const std::string source = folder / "src/private";
    const std::string copy = folder / "dst/private";
    TemporaryFolder::WriteFile(source + "/readable.txt", "secret");
    for (int i = 0; i < 200; ++i) {
        TemporaryFolder::WriteFile(source + "/f" + std::to_string(i), std::string(256 * 1024, 'x'));
    }
    ::chmod(source.c_str(), row.sourceMode);
    if (row.destinationExists) {
        TemporaryFolder::MakeDirectory(copy);
        ::chmod(copy.c_str(), 0755);
    }
    const unsigned closed = 077 & ~row.sourceMode;
    const auto arguments = With({folder / "src", folder / "dst"}, row.switches);

    const pid_t pid = ProgramRunner::Start(ProgramRunner::Robocopy(), arguments, folder / "out");
    bool written = false;
    for (int i = 0; i < 20000 && !written; ++i) {
        written = Exists(copy + "/readable.txt") || Exists(copy + "/f0");
        if (!written) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    const unsigned whileWriting = Mode(copy);
    ::kill(pid, SIGKILL);
    ProgramRunner::Wait(pid);
    EXPECT_TRUE(written);
    EXPECT_EQ(whileWriting & closed, 0u) << std::oct << whileWriting;
    EXPECT_EQ(Mode(copy) & closed, 0u) << "after a kill: " << std::oct << Mode(copy);

    const auto result = ProgramRunner::RunRobocopy(arguments);
    EXPECT_LT(result.exitCode, 8) << result.output;
    EXPECT_EQ(Mode(copy) & closed, 0u) << std::oct << Mode(copy);
    EXPECT_EQ(TemporaryFolder::ReadFile(copy + "/readable.txt"), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrivateFolders,
    testing::Values(PrivateCase{"new_copy", {"/E"}, 0700, false},
                    PrivateCase{"without_folder_modes", {"/E", "/DCOPY:T"}, 0750, false},
                    PrivateCase{"threads", {"/E", "/MT:8"}, 0700, false},
                    PrivateCase{"existing_more_open_copy", {"/MIR"}, 0700, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FinalModeCase {
    const char* name;
    std::vector<std::string> switches;
    bool folderModes; // /DCOPY:A: exactly the source's bits; otherwise less the umask
    bool fileModes;   // /COPY:A
};

class FinalModes : public testing::TestWithParam<FinalModeCase> {};

// Without A a new copy takes the source's bits less the umask, never the wider 0777 or 0666.
TEST_P(FinalModes, FollowTheSource) {
    const auto& row = GetParam();
    TemporaryFolder folder;
    TemporaryFolder::WriteFile(folder / "src/group/file", "x");
    ::chmod((folder / "src/group/file").c_str(), 0660);
    ::chmod((folder / "src/group").c_str(), 0770);
    const auto result =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, row.switches));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const mode_t mask = Umask();
    EXPECT_EQ(Mode(folder / "dst/group"), row.folderModes ? 0770u : 0770u & ~mask);
    EXPECT_EQ(Mode(folder / "dst/group/file"), row.fileModes ? 0660u : 0660u & ~mask);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinalModes,
    testing::Values(FinalModeCase{"modes_copied", {"/E"}, true, true},
                    FinalModeCase{"no_folder_modes", {"/E", "/DCOPY:T"}, false, true},
                    FinalModeCase{"no_modes", {"/E", "/DCOPY:T", "/COPY:DT"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- extended attributes, ACLs, capabilities ----------------------------------------------

class ExtendedAttributes : public testing::Test {
protected:
    // src/dir: a user attribute, an access and a default ACL. src/dir/file: a user attribute,
    // an ACL, a capability, owned by nobody (a change of owner clears a capability).
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "capabilities and owners need root";
        }
        TemporaryFolder::WriteFile(folder / "src/dir/file", "data");
        const std::string dir = folder / "src/dir";
        const std::string file = folder / "src/dir/file";
        if (!Succeeds("setfattr", {"-n", "user.note", "-v", "folder", dir}) ||
            !Succeeds("setfacl", {"-m", "u:nobody:rx", "-d", "-m", "u:nobody:r", dir}) ||
            !Succeeds("setfattr", {"-n", "user.note", "-v", "file", file}) ||
            !Succeeds("setfacl", {"-m", "u:nobody:r", file}) ||
            !Succeeds("chown", {"65534:65534", file}) ||
            !Succeeds("setcap", {"cap_net_raw+ep", file})) {
            GTEST_SKIP() << "setfattr, setfacl or setcap missing, or no support for them here";
        }
    }

    TemporaryFolder folder;
};

struct AttributeCase {
    const char* name;
    std::vector<std::string> switches;
    bool folder;     // the folder's attributes and ACLs (access and default)
    bool file;       // the file's attribute and ACL
    bool capability; // the file's capability
    bool owner;
};

class AttributeSwitches : public ExtendedAttributes,
                          public testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeSwitches, CopyWhatTheyAskOnFoldersAndFiles) {
    const auto& row = GetParam();
    // A mirror finds the folder already there, copied earlier without its attributes.
    TemporaryFolder::MakeDirectory(folder / "dst/dir");
    const auto result =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, row.switches));
    EXPECT_EQ(result.exitCode, 1) << result.output;

    const auto sourceFolder = Attributes(folder / "src/dir");
    const auto copyFolder = Attributes(folder / "dst/dir");
    EXPECT_EQ(copyFolder, row.folder ? sourceFolder : decltype(copyFolder){});
    auto sourceFile = Attributes(folder / "src/dir/file");
    const auto copyFile = Attributes(folder / "dst/dir/file");
    ASSERT_TRUE(sourceFile.contains("security.capability"));
    if (!row.capability) {
        sourceFile.erase("security.capability");
    }
    if (!row.file) {
        sourceFile.erase("user.note");
        sourceFile.erase("system.posix_acl_access");
    }
    EXPECT_EQ(copyFile, sourceFile);
    EXPECT_EQ(Mode(folder / "dst/dir/file"), Mode(folder / "src/dir/file"));
    struct stat owner {};
    ::stat((folder / "dst/dir/file").c_str(), &owner);
    EXPECT_EQ(owner.st_uid, row.owner ? 65534u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttributeSwitches,
    testing::Values(AttributeCase{"data_only", {"/E"}, false, false, false, false},
                    AttributeCase{"copyall", {"/E", "/COPYALL"}, true, true, true, true},
                    AttributeCase{"sec", {"/E", "/SEC"}, true, true, true, false},
                    AttributeCase{"copy_datso", {"/E", "/COPY:DATSO"}, true, true, true, true},
                    AttributeCase{"dcopy_date", {"/E", "/DCOPY:DATE"}, true, false, false, false},
                    AttributeCase{"mirror_copyall", {"/MIR", "/COPYALL"}, true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// /SECFIX brings the attributes and ACLs of files that are otherwise Same up to date; folders
// get theirs on every run.
TEST_F(ExtendedAttributes, SecfixRefreshesChangedAttributes) {
    const auto arguments = With({folder / "src", folder / "dst"}, {"/E", "/COPYALL", "/SECFIX"});
    ASSERT_EQ(ProgramRunner::RunRobocopy(arguments).exitCode, 1);
    const std::string file = folder / "src/dir/file";
    ASSERT_TRUE(Succeeds("setfacl", {"-m", "u:daemon:rw", file}));
    ASSERT_TRUE(Succeeds("setfattr", {"-x", "user.note", file}));
    ASSERT_TRUE(Succeeds("setfattr", {"-n", "user.added", "-v", "1", file}));
    ASSERT_TRUE(Succeeds("setfacl", {"-k", "-x", "u:nobody", folder / "src/dir"}));

    const auto result = ProgramRunner::RunRobocopy(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Attributes(folder / "dst/dir/file"), Attributes(file));
    EXPECT_EQ(Attributes(folder / "dst/dir"), Attributes(folder / "src/dir"));
    EXPECT_EQ(Mode(folder / "dst/dir/file"), Mode(file));
}

// A folder with Extras is finished after the purge, when a move has long removed its source:
// the attributes read with its listing still reach the copy.
TEST_F(ExtendedAttributes, OfAMovedFolderReachItsCopyAfterThePurge) {
    TemporaryFolder::WriteFile(folder / "dst/dir/extra", "old");
    const auto expected = Attributes(folder / "src/dir");
    const auto result = ProgramRunner::RunRobocopy(
        With({folder / "src", folder / "dst"}, {"/E", "/MOVE", "/PURGE", "/COPYALL"}));
    EXPECT_EQ(result.exitCode, 1 | 2) << result.output;
    EXPECT_FALSE(Exists(folder / "src/dir"));
    EXPECT_FALSE(Exists(folder / "dst/dir/extra"));
    EXPECT_EQ(Attributes(folder / "dst/dir"), expected);
}

// A destination without extended attributes (ramfs) cannot take them: each file and folder
// that loses some gets an error line and counts as failed (exit bit 8); the data is copied.
TEST_F(ExtendedAttributes, ThatCannotBeCopiedAreErrors) {
    auto memory = MountedFileSystem::Memory("ramfs", folder / "dst");
    if (!memory.Mounted()) {
        GTEST_SKIP() << memory.Error();
    }
    const auto result =
        ProgramRunner::RunRobocopy(With({folder / "src", folder / "dst"}, {"/E", "/COPYALL"}));
    EXPECT_EQ(result.exitCode, 8) << result.output;
    EXPECT_TRUE(std::regex_search(
        result.output, ErrorLine(50, "Copying Extended Attributes", folder / "dst/dir/file")))
        << result.output;
    EXPECT_TRUE(std::regex_search(
        result.output, ErrorLine(50, "Copying Extended Attributes", folder / "dst/dir/")))
        << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/dir/file"), "data");
}

// Without root the copy is written (and linked into place) all the same, and what only root
// may set, a capability, is an error line with code 5.
TEST_F(ExtendedAttributes, OfAUserRunWithoutRoot) {
    const std::string nobody = "65534";
    ::chmod((folder / "src/dir").c_str(), 0700);
    ProgramRunner::Run("chown", {"-R", nobody + ":" + nobody, folder.Path()});
    ASSERT_TRUE(Succeeds("setcap", {"cap_net_raw+ep", folder / "src/dir/file"}));
    const auto result = ProgramRunner::Run(
        "setpriv", With({"--reuid=" + nobody, "--regid=" + nobody, "--clear-groups",
                         ProgramRunner::Robocopy(), folder / "src", folder / "dst"},
                        {"/E", "/COPYALL"}));
    EXPECT_EQ(result.exitCode, 8) << result.output;
    EXPECT_TRUE(std::regex_search(
        result.output, ErrorLine(5, "Copying Extended Attributes", folder / "dst/dir/file")))
        << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "dst/dir/file"), "data");
    EXPECT_EQ(Mode(folder / "dst/dir"), 0700u);
    auto expected = Attributes(folder / "src/dir/file");
    expected.erase("security.capability");
    EXPECT_EQ(Attributes(folder / "dst/dir/file"), expected);
}

// A move never deletes a source whose attributes did not reach the copy.
TEST_F(ExtendedAttributes, AMoveKeepsASourceWhoseAttributesWereNotCopied) {
    auto memory = MountedFileSystem::Memory("ramfs", folder / "dst");
    if (!memory.Mounted()) {
        GTEST_SKIP() << memory.Error();
    }
    const auto result = ProgramRunner::RunRobocopy(
        With({folder / "src", folder / "dst"}, {"/E", "/MOV", "/COPYALL"}));
    EXPECT_EQ(result.exitCode & 8, 8) << result.output;
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "src/dir/file"), "data");
}

} // namespace
