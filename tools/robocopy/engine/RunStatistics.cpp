#include "engine/RunStatistics.h"

#include <cstdio>

namespace quillmere::robocopy {

int RunStatistics::ExitCode() const {
    if (fatal) {
        return 16;
    }
    int code = 0;
    if (files.copied > 0) {
        code |= 1;
    }
    if (files.extras > 0 || directories.extras > 0) {
        code |= 2;
    }
    if (files.mismatch > 0 || directories.mismatch > 0) {
        code |= 4;
    }
    if (files.failed > 0 || directories.failed > 0 || interrupted) {
        code |= 8;
    }
    return code;
}

std::string RunStatistics::SummaryTable() const {
    std::string table = "               Total    Copied   Skipped  Mismatch    FAILED    Extras\n";
    auto row = [&table](const char* label, const Row& values) {
        char line[160];
        std::snprintf(line, sizeof(line), "%10s :%10llu%10llu%10llu%10llu%10llu%10llu\n", label,
                      static_cast<unsigned long long>(values.total.load()),
                      static_cast<unsigned long long>(values.copied.load()),
                      static_cast<unsigned long long>(values.skipped.load()),
                      static_cast<unsigned long long>(values.mismatch.load()),
                      static_cast<unsigned long long>(values.failed.load()),
                      static_cast<unsigned long long>(values.extras.load()));
        table += line;
    };
    row("Dirs", directories);
    row("Files", files);
    row("Bytes", bytes);
    return table;
}

} // namespace quillmere::robocopy
