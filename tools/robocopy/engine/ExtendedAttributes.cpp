#include "engine/ExtendedAttributes.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/xattr.h>
#include <vector>

namespace quillmere::robocopy {

namespace {

// The names in a list from flistxattr, or an errno; no support counts as no attributes.
int ListNames(int fd, std::vector<std::string>& names) {
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP ? 0 : errno;
        }
        if (size == 0) {
            return 0;
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        // ERANGE: an attribute was added since the size was read.
        if (errno != ERANGE) {
            return errno;
        }
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::string_view name(list.data() + at);
        names.emplace_back(name);
        at += name.size() + 1;
    }
    return 0;
}

int ReadValue(int fd, const std::string& name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            return errno;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
}

// Security labels other than capabilities belong to the system's security module, which
// assigns them to every new file; they are copied when the source has one, never removed.
bool Removable(const std::string& name) {
    return !name.starts_with("security.") || name == "security.capability";
}

} // namespace

ExtendedAttributes::Failure ExtendedAttributes::Copy(int from, int to) {
    return Write(Read(from), to);
}

ExtendedAttributes::Values ExtendedAttributes::Read(int from) {
    Values values;
    if (const int error = ListNames(from, values.names); error != 0) {
        values.failure = {error, {}};
        return values;
    }
    std::vector<char> value;
    for (const auto& name : values.names) {
        if (const int error = ReadValue(from, name, value); error != 0) {
            // Removed since the listing: nothing to copy.
            if (error != ENODATA && values.failure.error == 0) {
                values.failure = {error, name};
            }
            continue;
        }
        values.entries.emplace_back(name, value);
    }
    return values;
}

ExtendedAttributes::Failure ExtendedAttributes::Write(const Values& values, int to) {
    Failure failure = values.failure;
    const auto note = [&failure](int error, const std::string& name) {
        if (failure.error == 0) {
            failure = {error, name};
        }
    };
    // Reading the source's list failed: nothing is known to be missing from it.
    if (failure.error != 0 && failure.name.empty()) {
        return failure;
    }
    std::vector<std::string> present;
    if (const int error = ListNames(to, present); error != 0 && !values.entries.empty()) {
        note(error, values.entries.front().first);
        return failure;
    }
    const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<char> current;
    for (const auto& [name, value] : values.entries) {
        if (contains(present, name) && ReadValue(to, name, current) == 0 && current == value) {
            continue;
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            note(errno, name);
        }
    }
    for (const auto& name : present) {
        if (!contains(values.names, name) && Removable(name) &&
            ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            note(errno, name);
        }
    }
    return failure;
}

} // namespace quillmere::robocopy
