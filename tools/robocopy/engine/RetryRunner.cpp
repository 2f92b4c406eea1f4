/*
 * Repeats an operation until it succeeds, is cancelled or uses up its retries, and collects the
 * lines about its failures. Run adds them to the caller's block through AppendError and
 * OutputFormat. On return the block may still hold unwritten lines, which are the caller's to
 * print.
 */
#include "engine/RetryRunner.h"

#include "engine/OutputFormat.h"
#include "engine/OutputSink.h"
#include "engine/StopSignal.h"
#include "engine/SystemError.h"

#include <cerrno>
#include <ctime>

namespace quillmere::robocopy {

RetryRunner::RetryRunner(int retries, int waitSeconds, StopSignal& stop, OutputSink& sink)
    : _retries(retries)
    , _waitSeconds(waitSeconds)
    , _stop(stop)
    , _sink(sink) {}

void RetryRunner::AppendError(std::string& block, int error, std::string_view action,
                              std::string_view path, bool pathMeant) {
    const SystemError mapped = SystemError::FromErrno(error, pathMeant);
    block += OutputFormat::ErrorLines(std::time(nullptr), static_cast<int>(mapped.code), action,
                                      path, mapped.message);
}

int RetryRunner::Run(std::string& block, std::string_view action, std::string_view path,
                     bool pathMeant, const std::function<int()>& attempt) const {
    // Counts retries, not attempts: with 2 retries the operation runs up to three times, giving
    // two wait lines before the limit line.
    for (int tried = 0;; ++tried) {
        const int error = attempt();
        if (error == 0 || error == ECANCELED) {
            return error;
        }
        AppendError(block, error, action, path, pathMeant);
        if (tried >= _retries) {
            block += OutputFormat::RetryLimitLines();
            return error;
        }
        block += OutputFormat::WaitLine(_waitSeconds);
        if (_waitSeconds > 0) {
            _sink.Write(block);
            // Cleared because these lines are already out; otherwise the next write would print
            // them again.
            block.clear();
        }
        // A stop during the wait replaces the operation's own error with ECANCELED.
        if (!_stop.Wait(_waitSeconds)) {
            return ECANCELED;
        }
    }
}

} // namespace quillmere::robocopy
