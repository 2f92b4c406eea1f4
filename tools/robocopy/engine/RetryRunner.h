#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillmere::robocopy {

class OutputSink;
class StopSignal;

// Runs one operation up to /R:n more times, /W:n seconds apart, adding the error, wait and
// retry-limit lines to the item's output block. The block is written out before each wait so
// a reader sees the failure while the run waits; without a wait it stays one block.
class RetryRunner {
public:
    RetryRunner(int retries, int waitSeconds, StopSignal& stop, OutputSink& sink);

    // attempt returns 0 or an errno; ECANCELED ends at once without lines. Returns the last
    // result.
    int Run(std::string& block, std::string_view action, std::string_view path, bool pathMeant,
            const std::function<int()>& attempt) const;
    // Adds the two lines of one failure without retrying.
    static void AppendError(std::string& block, int error, std::string_view action,
                            std::string_view path, bool pathMeant);

private:
    int _retries;
    int _waitSeconds;
    StopSignal& _stop;
    OutputSink& _sink;
};

} // namespace quillmere::robocopy
