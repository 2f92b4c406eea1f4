/*
 * Builds output lines as strings and leaves the writing to the caller. The line builders pad their
 * columns with PadRight and PadLeft and pass names and paths through Printable, while tags,
 * actions and messages go in as given. ErrorLines puts a Timestamp in front of its first line. No
 * state is shared between calls, so several threads can format at once.
 */
#include "engine/OutputFormat.h"

#include <cstdio>

namespace quillmere::robocopy {

namespace {

// Text wider than the column comes back whole: a long value shifts what follows instead of losing
// characters.
std::string PadRight(std::string_view text, std::size_t width) {
    std::string result(text);
    if (result.size() < width) {
        result.append(width - result.size(), ' ');
    }
    return result;
}

std::string PadLeft(std::string_view text, std::size_t width) {
    std::string result;
    if (text.size() < width) {
        result.append(width - text.size(), ' ');
    }
    result.append(text);
    return result;
}

} // namespace

// Divides down from MiB until the value is below 1024 or the units run out. 1,572,864 bytes give
// "1.5 m"; 2 PiB stays in the last unit as "2048.0 t".
std::string OutputFormat::Size(std::uint64_t bytes, bool exactBytes) {
    constexpr std::uint64_t mebi = 1024ULL * 1024ULL;
    if (exactBytes || bytes < mebi) {
        return std::to_string(bytes);
    }
    const char units[] = {'m', 'g', 't'};
    double value = static_cast<double>(bytes) / static_cast<double>(mebi);
    std::size_t unit = 0;
    // The units are single chars, so sizeof is their count. The second test keeps the index inside
    // the array.
    while (value >= 1024.0 && unit + 1 < sizeof(units)) {
        value /= 1024.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f %c", value, units[unit]);
    return buffer;
}

// With p and e the whole 64-bit range fits: the largest value, just under 2^64 bytes, prints as
// "16.00 e".
std::string OutputFormat::SummarySize(std::uint64_t bytes, bool exactBytes) {
    constexpr std::uint64_t mebi = 1024ULL * 1024ULL;
    if (exactBytes || bytes < mebi) {
        return std::to_string(bytes);
    }
    const char units[] = {'m', 'g', 't', 'p', 'e'};
    double value = static_cast<double>(bytes) / static_cast<double>(mebi);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < sizeof(units)) {
        value /= 1024.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.2f %c", value, units[unit]);
    return buffer;
}

// Other bytes from 0x80 up pass through unchanged, which keeps UTF-8 names readable. A C1 pair
// shrinks to one "?", so the result is never longer than the input, and "a\nb" becomes "a?b".
std::string OutputFormat::Printable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls arrive as the UTF-8 pairs C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            result += '?';
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            result += '?';
        } else {
            result += text[i];
        }
    }
    return result;
}

// The tag is padded on the right and the count on the left, both to ten characters. An unknown
// count is printed as a plain "-1".
std::string OutputFormat::DirectoryLine(std::string_view tag, std::int64_t count,
                                        std::string_view path) {
    std::string line = "\t";
    line += PadRight(tag.empty() ? std::string_view{} : tag, 10);
    line += PadLeft(std::to_string(count), 10);
    line += '\t';
    line += Printable(path);
    line += '\n';
    return line;
}

// The class tag is not padded here, so its width is the caller's concern. An empty size still
// fills its column with eight blanks, which keeps the name in place.
std::string OutputFormat::FileLine(std::string_view classTag, std::string_view size,
                                   std::string_view name) {
    std::string line = "\t";
    line += classTag;
    line += "\t\t";
    line += PadLeft(size, 8);
    line += '\t';
    line += Printable(name);
    line += '\n';
    return line;
}

std::string OutputFormat::Timestamp(std::time_t when) {
    std::tm local{};
    // Fills a caller-owned struct, unlike localtime with its shared buffer, so workers can format
    // times at once.
    localtime_r(&when, &local);
    char buffer[32];
    std::strftime(buffer, sizeof(buffer), "%Y/%m/%d %H:%M:%S", &local);
    return buffer;
}

std::string OutputFormat::ErrorLines(std::time_t when, int code, std::string_view action,
                                     std::string_view path, std::string_view message) {
    // Code 5 gives " ERROR 5 (0x00000005) ". The longest int needs 32 characters, well within the
    // buffer.
    char codeText[48];
    std::snprintf(codeText, sizeof(codeText), " ERROR %d (0x%08X) ", code,
                  static_cast<unsigned>(code));
    std::string lines = Timestamp(when);
    lines += codeText;
    lines += action;
    lines += ' ';
    lines += Printable(path);
    lines += '\n';
    lines += message;
    lines += '\n';
    return lines;
}

std::string OutputFormat::WaitLine(int seconds) {
    return "Waiting " + std::to_string(seconds) + " seconds... Retrying...\n";
}

std::string OutputFormat::RetryLimitLines() {
    return "\nERROR: RETRY LIMIT EXCEEDED.\n";
}

} // namespace quillmere::robocopy
