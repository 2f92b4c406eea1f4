// Writes robocopy-style console lines to standard output as fast as it can: file and folder
// lines, and every hundredth line an error line. Started as "robocopy" by the runner benchmark
// (its arguments are ignored) and piped into grep as the peer. The number of lines comes from
// QUILLMERE_FLOOD_LINES (default 1,000,000).
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    const char* configured = std::getenv("QUILLMERE_FLOOD_LINES");
    const long lines = configured != nullptr ? std::strtol(configured, nullptr, 10) : 1000000;
    std::string buffer;
    buffer.reserve(1 << 20);
    char line[256];
    for (long i = 0; i < lines; ++i) {
        int length = 0;
        if (i % 100 == 99) {
            length = (i / 100) % 2 == 0
                         ? std::snprintf(line, sizeof line,
                                         "2026/06/04 16:19:32 ERROR 5 (0x00000005) Copying File "
                                         "/data/folder%03ld/file_%07ld.txt\n",
                                         i / 1000, i)
                         : std::snprintf(line, sizeof line, "Access is denied.\n");
        } else if (i % 50 == 0) {
            length = std::snprintf(line, sizeof line,
                                   "\t  New Dir          50\t/data/folder%03ld/\n", i / 1000);
        } else {
            length =
                std::snprintf(line, sizeof line,
                              "\t    New File  \t\t     %5ld\t/data/folder%03ld/file_%07ld.txt\n",
                              4096 + i % 7000, i / 1000, i);
        }
        buffer.append(line, static_cast<std::size_t>(length));
        if (buffer.size() > (1 << 20) - 256) {
            std::fwrite(buffer.data(), 1, buffer.size(), stdout);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), stdout);
    return 1;
}
