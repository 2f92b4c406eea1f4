#include "common/WindowsCommandLine.h"

namespace quillmere {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t SkipBlanks(const std::string& commandLine, std::size_t i) {
    while (i < commandLine.size() && IsBlank(commandLine[i])) {
        ++i;
    }
    return i;
}

// Reads the argument that starts at `i`, which is not a blank, and moves `i` past it.
std::string ReadArgument(const std::string& commandLine, std::size_t& i) {
    std::string current;
    bool quoted = false;
    const std::size_t length = commandLine.size();
    while (i < length) {
        const char c = commandLine[i];
        if (!quoted && IsBlank(c)) {
            break;
        }
        if (c == '\\') {
            std::size_t count = 0;
            while (i < length && commandLine[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < length && commandLine[i] == '"') {
                // Backslashes escape each other only in front of a quote.
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < length && commandLine[i + 1] == '"') {
                // A doubled quote inside quotes stands for one literal quote.
                current.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    return current;
}

} // namespace

std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::size_t i = SkipBlanks(commandLine, 0);
    while (i < commandLine.size()) {
        arguments.push_back(ReadArgument(commandLine, i));
        i = SkipBlanks(commandLine, i);
    }
    return arguments;
}

WindowsProgramLine SplitWindowsProgramLine(const std::string& commandLine) {
    std::size_t i = SkipBlanks(commandLine, 0);
    WindowsProgramLine line;
    if (i < commandLine.size()) {
        line.program = ReadArgument(commandLine, i);
    }
    line.arguments = commandLine.substr(SkipBlanks(commandLine, i));
    return line;
}

std::string EscapeWindowsArgument(const std::string& argument) {
    std::string escaped;
    escaped.reserve(argument.size() + 2);
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // The backslashes before a quote stand for half as many, and an odd one escapes it.
            escaped.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        escaped.push_back(c);
    }
    // Trailing backslashes come before the closing quote.
    escaped.append(backslashes, '\\');
    return escaped;
}

std::string QuoteWindowsArgument(const std::string& argument) {
    return '"' + EscapeWindowsArgument(argument) + '"';
}

} // namespace quillmere
