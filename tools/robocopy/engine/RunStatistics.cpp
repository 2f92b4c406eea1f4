/*
 * Turns the run's counters into an exit code and a printable table.
 */
#include "engine/RunStatistics.h"

#include "engine/OutputFormat.h"

#include <cstdio>

namespace quillmere::robocopy {

// A fatal run returns 16 alone, whatever else was counted. Otherwise the bits add up: three files
// copied and one failed give 1 + 8 = 9. Copied folders set no bit, unlike failed, extra or
// mismatched ones.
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

// The counters are loaded one after another, so the figures are sure to agree only after the
// workers have finished counting.
std::string RunStatistics::SummaryTable(bool exactBytes) const {
    std::string table = "               Total    Copied   Skipped  Mismatch    FAILED    Extras\n";
    const auto row = [&table](const char* label, const Row& values, const auto& format) {
        char start[16];
        std::snprintf(start, sizeof(start), "%10s :", label);
        table += start;
        for (const auto* column : {&values.total, &values.copied, &values.skipped, &values.mismatch,
                                   &values.failed, &values.extras}) {
            const std::string text = format(column->load());
            table += ' ';
            // Shorter text is padded to nine characters after the blank. Longer text is kept whole
            // and pushes the later columns right.
            if (text.size() < 9) {
                table.append(9 - text.size(), ' ');
            }
            table += text;
        }
        table += '\n';
    };
    const auto count = [](std::uint64_t value) { return std::to_string(value); };
    row("Dirs", directories, count);
    row("Files", files, count);
    row("Bytes", bytes,
        [exactBytes](std::uint64_t value) { return OutputFormat::SummarySize(value, exactBytes); });
    return table;
}

} // namespace quillmere::robocopy
