/*
 * Plain data that describes one run, with defaults for a command line that sets nothing. Files and
 * folders each get their own CopyFlags, so what is carried over can differ between them. Nothing
 * here checks that the values agree with one another, so whoever fills or reads the struct has to
 * do that.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::robocopy {

// What /COPY: or /DCOPY: asks to carry over besides the directory entry itself.
struct CopyFlags {
    bool data = true;
    bool attributes = true;
    bool timestamps = true;
    bool security = false;
    bool owner = false;
    // /DCOPY:E, folders only.
    bool extendedAttributes = false;
};

// The parsed command line: everything the engine needs to know about one run.
struct Options {
    std::string source;
    std::string destination;
    std::vector<std::string> includePatterns;
    std::vector<std::string> excludeFiles;
    std::vector<std::string> excludeDirs;

    bool subdirectories = false;
    bool emptySubdirectories = false;
    bool purge = false;
    int levels = 0;
    bool moveFiles = false;
    bool moveDirectories = false;
    bool createOnly = false;
    bool listOnly = false;

    CopyFlags fileFlags{};
    // Filled by position: data, attributes, timestamps, security, owner. The sixth member,
    // extendedAttributes, keeps its own default of false. Reordering CopyFlags would silently
    // change this line's meaning.
    CopyFlags dirFlags{true, true, false, false, false};
    bool securityFix = false;
    bool timeFix = false;

    bool excludeOlder = false;
    bool excludeNewer = false;
    bool excludeChanged = false;
    bool excludeExtra = false;
    bool excludeLonely = false;
    bool includeSame = false;
    bool includeTweaked = false;

    bool excludeFileLinks = false;
    bool excludeDirLinks = false;
    bool copyFileLinks = false;
    bool copyDirLinks = false;

    // An empty optional means no value was given, which stays distinct from a value of 0.
    std::optional<std::uint64_t> maxSize;
    std::optional<std::uint64_t> minSize;
    // Kept as text, so a reader of these four has to parse them itself.
    std::optional<std::string> maxAge;
    std::optional<std::string> minAge;
    std::optional<std::string> maxLastAccess;
    std::optional<std::string> minLastAccess;
    bool fatFileTimes = false;
    bool daylightSaving = false;

    int threads = 1;
    // Handed unchanged to a RetryRunner, the two defaults allow 1,000,001 attempts and 30,000,000
    // seconds of waiting, about 347 days.
    int retries = 1000000;
    int waitSeconds = 30;
    int interPacketGapMs = 0;

    bool noFileList = false;
    bool noDirList = false;
    bool noSize = false;
    bool noClass = false;
    bool bytes = false;
    bool fullPath = false;
    bool verbose = false;
    bool timestamps = false;
    bool noHeader = false;
    bool noSummary = false;
    bool tee = false;
    std::string logFile;
    bool logAppend = false;
    bool unicodeLog = false;

    // The switches as given, upper-cased, for the job header.
    std::vector<std::string> switchesText;
};

} // namespace quillmere::robocopy
