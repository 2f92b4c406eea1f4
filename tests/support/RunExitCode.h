#pragma once

#include "core/copy/RobocopyRunner.h"

#include <QCoroTask>
#include <functional>

// robocopy's exit code, or -1, as a run of the runner yields them; a run that failed is handed to
// `onFailure` first and counts as -1.
inline QCoro::Task<int>
ExitCodeOf(QCoro::Task<RobocopyRunner::RunOutcome> run,
           std::function<void(const RobocopyRunner::RunFailure&)> onFailure) {
    const RobocopyRunner::RunOutcome outcome = co_await std::move(run);
    if (outcome) {
        co_return outcome.Value();
    }
    onFailure(outcome.Error());
    co_return -1;
}
