/*
 * Turns a list of command-line arguments into Options, or into a refusal that gives the position
 * and text of a bad argument or says which folder is missing. Parse walks the list once and hands
 * each argument that starts with a slash to ApplySwitch, which writes straight into the options
 * being built. Whatever turns out to be a path goes either to the exclusion list opened by the
 * last /XF or /XD or to the positional list. Only after the walk are the positionals split into
 * source, destination and include patterns, so switches may stand before, between or after them.
 */
#include "engine/ArgumentParser.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace quillmere::robocopy {

namespace {

std::string Upper(const std::string& text) {
    std::string result = text;
    // toupper is undefined for negative values, so each byte passes through as unsigned char; a
    // plain char above 127 could be negative.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// Accepts decimal digits only: from_chars takes no blanks or plus sign, and none of its unsigned
// forms takes a minus. A number too large for 64 bits fails through ec.
bool ParseUnsigned(const std::string& text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The end check refuses trailing text: "12K" parses as 12 but stops at the K. In that case
    // value has already been written, so callers must not use it after a false return.
    return result.ec == std::errc{} && result.ptr == end;
}

// Both bounds must be zero or more, because they are compared as unsigned and a negative one would
// become huge. The caller's value is written only on success, so "129" against 1 to 128 leaves it
// alone.
bool ParseInt(const std::string& text, int minimum, int maximum, int& value) {
    std::uint64_t parsed = 0;
    if (!ParseUnsigned(text, parsed) || parsed < static_cast<std::uint64_t>(minimum) ||
        parsed > static_cast<std::uint64_t>(maximum)) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// Switches without a value that only matter on Windows: accepted and ignored.
const std::set<std::string>& IgnoredFlags() {
    // Built on the first call and shared afterwards. Entries are in capitals without the slash,
    // since ApplySwitch looks up the uppercased name.
    static const std::set<std::string> names{
        "Z",    "B",    "ZB",  "J", "COMPRESS", "IM",      "A",   "M",   "NOOFFLOAD", "EFSRAW",
        "NOSD", "NODD", "ETA", "X", "NP",       "UNICODE", "FAT", "256", "NOCLONE",   "SPARSE"};
    return names;
}

// Switches with a value that only matter on Windows (attribute filters and changes).
const std::set<std::string>& IgnoredValued() {
    static const std::set<std::string> names{"IA", "XA", "A+", "A-"};
    return names;
}

} // namespace

// Expects capital letters. The result replaces the old flags instead of adding to them, so "DT"
// switches attributes off even if they were on. It is built in a local copy, so a bad letter
// leaves flags untouched. Repeated letters do no harm.
bool ArgumentParser::ApplyCopyFlags(const std::string& letters, CopyFlags& flags, bool directory) {
    if (letters.empty()) {
        return false;
    }
    CopyFlags result{false, false, false, false, false};
    for (const char letter : letters) {
        switch (letter) {
        case 'D':
            result.data = true;
            break;
        case 'A':
            result.attributes = true;
            break;
        case 'T':
            result.timestamps = true;
            break;
        // X is a valid letter for files and directories but sets nothing.
        case 'X':
            break;
        case 'E':
            if (!directory) {
                return false;
            }
            result.extendedAttributes = true;
            break;
        case 'S':
        case 'O':
        case 'U':
            if (directory) {
                return false;
            }
            // S, O and U share this branch, so each flag is combined with its earlier value;
            // otherwise the O in "SO" would clear what S had set. U is accepted without setting a
            // flag.
            result.security = result.security || letter == 'S';
            result.owner = result.owner || letter == 'O';
            break;
        default:
            return false;
        }
    }
    flags = result;
    return true;
}

// Returns Invalid when the name is known but its value is bad, and NotASwitch when the name is
// unknown or is used in the wrong form, such as /S:1 or a bare /LOG. The difference matters to
// Parse, which tries only the second kind as a path.
ArgumentParser::SwitchResult ArgumentParser::ApplySwitch(const std::string& argument,
                                                         Options& options) {
    const std::string upper = Upper(argument.substr(1));
    // Only the first colon splits, so a value may hold further colons.
    const auto colon = upper.find(':');
    const std::string name = upper.substr(0, colon);
    const bool hasValue = colon != std::string::npos;
    // The value keeps its case: it may be a file name.
    const std::string value = hasValue ? argument.substr(colon + 2) : std::string{};
    const std::string upperValue = hasValue ? upper.substr(colon + 1) : std::string{};

    struct Flag {
        const char* name;
        bool Options::*member;
    };
    // Switches that set exactly one bool, each tied to its field by a member pointer. A new one
    // needs only a row here; those that touch several fields belong in the chain below.
    static const Flag flags[] = {
        {"S", &Options::subdirectories},
        {"PURGE", &Options::purge},
        {"MOV", &Options::moveFiles},
        {"SECFIX", &Options::securityFix},
        {"TIMFIX", &Options::timeFix},
        {"XO", &Options::excludeOlder},
        {"XN", &Options::excludeNewer},
        {"XC", &Options::excludeChanged},
        {"XX", &Options::excludeExtra},
        {"XL", &Options::excludeLonely},
        {"IS", &Options::includeSame},
        {"IT", &Options::includeTweaked},
        {"XJD", &Options::excludeDirLinks},
        {"XJF", &Options::excludeFileLinks},
        {"SJ", &Options::copyDirLinks},
        {"FFT", &Options::fatFileTimes},
        {"CREATE", &Options::createOnly},
        {"L", &Options::listOnly},
        {"NJH", &Options::noHeader},
        {"NJS", &Options::noSummary},
        {"NFL", &Options::noFileList},
        {"NDL", &Options::noDirList},
        {"NS", &Options::noSize},
        {"NC", &Options::noClass},
        {"BYTES", &Options::bytes},
        {"FP", &Options::fullPath},
        {"TS", &Options::timestamps},
        {"V", &Options::verbose},
        {"TEE", &Options::tee},
        {"DST", &Options::daylightSaving},
    };

    if (!hasValue) {
        for (const auto& flag : flags) {
            if (name == flag.name) {
                options.*flag.member = true;
                return SwitchResult::Accepted;
            }
        }
        if (name == "E") {
            options.subdirectories = true;
            options.emptySubdirectories = true;
        } else if (name == "MIR") {
            options.subdirectories = true;
            options.emptySubdirectories = true;
            options.purge = true;
        } else if (name == "MOVE") {
            options.moveFiles = true;
            options.moveDirectories = true;
        } else if (name == "XJ") {
            options.excludeFileLinks = true;
            options.excludeDirLinks = true;
        } else if (name == "SL") {
            options.copyFileLinks = true;
            options.copyDirLinks = true;
        } else if (name == "COPYALL") {
            // The copy presets replace fileFlags as a whole, as /COPY does, so the last of them on
            // the command line wins.
            options.fileFlags = CopyFlags{true, true, true, true, true};
        } else if (name == "SEC") {
            options.fileFlags = CopyFlags{true, true, true, true, false};
        } else if (name == "NOCOPY") {
            options.fileFlags = CopyFlags{false, false, false, false, false};
        } else if (name == "NODCOPY") {
            options.dirFlags = CopyFlags{false, false, false, false, false};
        } else if (name == "MT") {
            options.threads = 8;
        } else if (IgnoredFlags().contains(name)) {
            return SwitchResult::Accepted;
        } else {
            return SwitchResult::NotASwitch;
        }
        return SwitchResult::Accepted;
    }

    if (name == "MT") {
        // An empty value, as in "/MT:", is Invalid and does not fall back to the 8 threads of the
        // bare switch.
        return ParseInt(value, 1, 128, options.threads) ? SwitchResult::Accepted
                                                        : SwitchResult::Invalid;
    }
    if (name == "R") {
        return ParseInt(value, 0, 2147483647, options.retries) ? SwitchResult::Accepted
                                                               : SwitchResult::Invalid;
    }
    if (name == "W") {
        return ParseInt(value, 0, 2147483647, options.waitSeconds) ? SwitchResult::Accepted
                                                                   : SwitchResult::Invalid;
    }
    if (name == "LEV") {
        return ParseInt(value, 1, 2147483647, options.levels) ? SwitchResult::Accepted
                                                              : SwitchResult::Invalid;
    }
    if (name == "IPG") {
        return ParseInt(value, 0, 2147483647, options.interPacketGapMs) ? SwitchResult::Accepted
                                                                        : SwitchResult::Invalid;
    }
    if (name == "MAX" || name == "MIN") {
        std::uint64_t size = 0;
        if (!ParseUnsigned(value, size)) {
            return SwitchResult::Invalid;
        }
        (name == "MAX" ? options.maxSize : options.minSize) = size;
        return SwitchResult::Accepted;
    }
    if (name == "MAXAGE" || name == "MINAGE" || name == "MAXLAD" || name == "MINLAD") {
        // The number serves only as a check that the value is all digits; the options keep the
        // text itself.
        std::uint64_t days = 0;
        if (!ParseUnsigned(value, days)) {
            return SwitchResult::Invalid;
        }
        if (name == "MAXAGE") {
            options.maxAge = value;
        } else if (name == "MINAGE") {
            options.minAge = value;
        } else if (name == "MAXLAD") {
            options.maxLastAccess = value;
        } else {
            options.minLastAccess = value;
        }
        return SwitchResult::Accepted;
    }
    if (name == "COPY") {
        // The uppercased value is passed because ApplyCopyFlags knows capitals only, so
        // "/copy:dat" works.
        return ApplyCopyFlags(upperValue, options.fileFlags, false) ? SwitchResult::Accepted
                                                                    : SwitchResult::Invalid;
    }
    if (name == "DCOPY") {
        return ApplyCopyFlags(upperValue, options.dirFlags, true) ? SwitchResult::Accepted
                                                                  : SwitchResult::Invalid;
    }
    if (name == "LOG" || name == "LOG+" || name == "UNILOG" || name == "UNILOG+") {
        if (value.empty()) {
            return SwitchResult::Invalid;
        }
        options.logFile = value;
        // The four log switches share one set of fields, so a later one replaces name, append mode
        // and encoding together.
        options.logAppend = name.back() == '+';
        options.unicodeLog = name.starts_with("UNILOG");
        return SwitchResult::Accepted;
    }
    // The value is not examined, so even an empty one is accepted.
    if (IgnoredValued().contains(name)) {
        return SwitchResult::Accepted;
    }
    return SwitchResult::NotASwitch;
}

ParseResult ArgumentParser::Parse(const std::vector<std::string>& arguments,
                                  const ExistsFunction& exists) {
    Options options;
    std::vector<std::string> positional;
    // Points at the exclusion list that receives the following paths, or is null when they are
    // positional. In "src dst /XF a.txt b.txt /S *.c" the two txt names are excluded, /S ends the
    // list, and *.c becomes an include pattern.
    std::vector<std::string>* collecting = nullptr;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The empty test must come first, since front() on an empty string is undefined. An empty
        // argument counts as a path.
        bool isPath = argument.empty() || argument.front() != '/';
        if (!isPath) {
            const std::string upper = Upper(argument);
            if (upper == "/?") {
                // A default Refusal, with position 0 and no texts, marks the help request.
                // Arguments after it are not looked at, but an invalid one before it is reported
                // first.
                return Failure{Refusal{}};
            }
            if (upper == "/XF" || upper == "/XD") {
                collecting = upper == "/XF" ? &options.excludeFiles : &options.excludeDirs;
                options.switchesText.push_back(upper);
                continue;
            }
            switch (ApplySwitch(argument, options)) {
            case SwitchResult::Accepted:
                // The recorded text is in capitals throughout, including any value.
                options.switchesText.push_back(upper);
                collecting = nullptr;
                continue;
            case SwitchResult::Invalid:
                return Failure{Refusal{.invalidPosition = static_cast<int>(i) + 1,
                                       .invalidArgument = argument,
                                       .error = {}}};
            case SwitchResult::NotASwitch:
                // The search starts at 1 to skip the leading slash. "/tmp/a" passes at once, while
                // "/tmp" must exist. Known switches never get here, so a directory named /S is
                // still read as the switch.
                isPath = argument.find('/', 1) != std::string::npos || exists(argument);
                if (!isPath) {
                    return Failure{Refusal{.invalidPosition = static_cast<int>(i) + 1,
                                           .invalidArgument = argument,
                                           .error = {}}};
                }
                // Leaves only the switch, so the path is stored below, and collecting stays set:
                // "/XF /tmp/a" excludes that path.
                break;
            }
        }
        if (collecting != nullptr) {
            collecting->push_back(argument);
        } else {
            positional.push_back(argument);
        }
    }

    if (positional.empty()) {
        return Failure{Refusal{.invalidPosition = 0,
                               .invalidArgument = {},
                               .error = "No Source Directory Specified."}};
    }
    if (positional.size() < 2) {
        return Failure{Refusal{.invalidPosition = 0,
                               .invalidArgument = {},
                               .error = "No Destination Directory Specified."}};
    }
    options.source = positional[0];
    options.destination = positional[1];
    // The size check above makes the offset of 2 valid; with exactly two positionals the pattern
    // list is empty.
    options.includePatterns.assign(positional.begin() + 2, positional.end());
    return options;
}

} // namespace quillmere::robocopy
