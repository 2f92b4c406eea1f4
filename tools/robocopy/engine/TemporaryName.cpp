#include "engine/TemporaryName.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <unistd.h>

namespace quillmere::robocopy {

namespace {

constexpr std::string_view prefix = ".~robocopy-";
constexpr std::string_view suffix = ".tmp";

bool ParseOwner(std::string_view name, long& pid) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) {
        return false;
    }
    std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto dash = middle.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) {
        return false;
    }
    const auto pidPart = middle.substr(0, dash);
    const auto sequencePart = middle.substr(dash + 1);
    for (const char c : sequencePart) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const auto result = std::from_chars(pidPart.data(), pidPart.data() + pidPart.size(), pid);
    return result.ec == std::errc{} && result.ptr == pidPart.data() + pidPart.size() && pid > 0;
}

} // namespace

std::string TemporaryName::Make(std::uint64_t sequence) {
    static const std::string owner = std::to_string(::getpid());
    std::string name(prefix);
    name += owner;
    name += '-';
    name += std::to_string(sequence);
    name += suffix;
    return name;
}

bool TemporaryName::IsTemporary(std::string_view name) {
    long pid = 0;
    return ParseOwner(name, pid);
}

bool TemporaryName::IsStale(std::string_view name) {
    long pid = 0;
    if (!ParseOwner(name, pid) || pid == ::getpid()) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return true;
    }
    // The number may have been reused by another program since the writer died.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    return comm && std::getline(comm, command) && command != "robocopy";
}

} // namespace quillmere::robocopy
