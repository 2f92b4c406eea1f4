#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace quillmere::robocopy {

// The shapes of the lines the program prints. Pure functions: no state, no I/O.
class OutputFormat {
public:
    // Below 1 MiB plain bytes; above, one decimal and a unit of 1024-based m, g or t.
    static std::string Size(std::uint64_t bytes, bool exactBytes);
    // The summary's form: below 1 MiB plain bytes; above, two decimals and m, g, t, p or e.
    static std::string SummarySize(std::uint64_t bytes, bool exactBytes);
    // A name or path as it may appear in a line: control characters (a newline or tab in a
    // Linux name) become "?", so that no name can start a line of its own.
    static std::string Printable(std::string_view text);
    // tag: "  New Dir", "" for an existing folder, "*EXTRA Dir"; count -1 where unknown.
    static std::string DirectoryLine(std::string_view tag, std::int64_t count,
                                     std::string_view path);
    // classTag: one of the fourteen-character tags below, or empty under /NC; size empty under /NS.
    static std::string FileLine(std::string_view classTag, std::string_view size,
                                std::string_view name);
    static std::string ErrorLines(std::time_t when, int code, std::string_view action,
                                  std::string_view path, std::string_view message);
    static std::string WaitLine(int seconds);
    static std::string RetryLimitLines();
    static std::string Timestamp(std::time_t when);
};

} // namespace quillmere::robocopy
