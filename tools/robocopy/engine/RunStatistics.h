#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace quillmere::robocopy {

// Counters of one run, shared by the workers, and the exit code they add up to.
class RunStatistics {
public:
    struct Row {
        std::atomic<std::uint64_t> total{0};
        std::atomic<std::uint64_t> copied{0};
        std::atomic<std::uint64_t> skipped{0};
        std::atomic<std::uint64_t> mismatch{0};
        std::atomic<std::uint64_t> failed{0};
        std::atomic<std::uint64_t> extras{0};
    };

    Row directories;
    Row files;
    Row bytes;
    std::atomic<bool> fatal{false};
    std::atomic<bool> interrupted{false};

    // 1 copied, 2 extras, 4 mismatches, 8 failures (or an interrupted run), 16 fatal.
    int ExitCode() const;
    // Bytes in units unless exactBytes; every column keeps a blank before it, however wide.
    std::string SummaryTable(bool exactBytes) const;
};

} // namespace quillmere::robocopy
