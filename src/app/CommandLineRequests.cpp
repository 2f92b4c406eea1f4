/*
 * Answers request lines that arrive over instance connections, one coroutine per line, all held in
 * a task scope. HandleAsync checks the length, parses the line, waits for the stored jobs if need
 * be, and then either reports their status or finds and runs one job. Send delivers the reply, if
 * the connection still exists. A run that is not waited for is answered as queued, yet still
 * awaited to its end.
 */
#include "app/CommandLineRequests.h"

#include "core/async/Dispatcher.h"
#include "core/instance/InstanceRequest.h"
#include "core/instance/JobLookup.h"
#include "core/instance/JobStatusReport.h"
#include "core/model/JobListModel.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceConnection.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPromise>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

void Send(const QPointer<InstanceConnection>& connection, const InstanceReply& reply) {
    // The peer may have gone while its run was waited for.
    if (connection) {
        connection->Reply(reply.ToLine());
    }
}

} // namespace

CommandLineRequests::CommandLineRequests(MainWindowViewModel& viewModel, QObject* parent)
    : QObject(parent)
    , _viewModel(viewModel) {
    // Only emissions after this connection are recorded, so the object has to be built before the
    // view model emits DataLoaded. Otherwise requests would wait for a signal that has passed.
    connect(&_viewModel, &MainWindowViewModel::DataLoaded, this, [this] { _isDataLoaded = true; });
}

// The coroutine takes both arguments by value: the line is copied, and the QPointer turns null if
// the connection is destroyed during a wait.
void CommandLineRequests::Handle(InstanceConnection* connection, const QByteArray& line) {
    _tasks.Start(HandleAsync(connection, line), "A command-line request");
}

// A completed run fills the reply directly, even when its exit code counts as an error; the other
// kinds go through Failed. NotAdmitted leaves the switch for the shared return below it.
InstanceReply CommandLineRequests::ReplyFor(const QString& jobName,
                                            const ExecutionOutcome& outcome) {
    const auto finished = [&jobName](const QString& status) {
        return CompositeFormat::Format(AppStrings::StatusJobFinished(), {jobName, status});
    };
    const int exitCode = InstanceReply::ExitCodeFor(outcome);
    switch (outcome.Result) {
    case ExecutionOutcome::Kind::Completed: {
        const QString code = QString::number(outcome.ExitCode);
        // Judged by the mapped code, not by the program's own, so that the text and the reply's
        // exit code agree.
        const QString status = exitCode == InstanceReply::Done
                                   ? AppStrings::StatusJobCompletedSuccess()
                                   : AppStrings::StatusJobCompletedError();
        return {exitCode, finished(CompositeFormat::Format(status, {code})), QString()};
    }
    case ExecutionOutcome::Kind::Canceled:
        return InstanceReply::Failed(exitCode, finished(AppStrings::StatusJobCanceled()));
    case ExecutionOutcome::Kind::SystemError:
        return InstanceReply::Failed(exitCode, finished(AppStrings::StatusJobSystemError()));
    case ExecutionOutcome::Kind::Refused:
        return InstanceReply::Failed(exitCode, finished(AppStrings::StatusJobSourceEmpty()));
    case ExecutionOutcome::Kind::NotAdmitted:
        break;
    }
    return InstanceReply::Failed(
        exitCode, CompositeFormat::Format(AppStrings::StatusJobAlreadyQueued(), {jobName}));
}

QCoro::Task<> CommandLineRequests::HandleAsync(QPointer<InstanceConnection> connection,
                                               QByteArray line) {
    // Tested before parsing; a line of exactly MaxLineLength still passes.
    if (line.size() > InstanceChannel::MaxLineLength) {
        Send(connection, InstanceReply::Failed(InstanceReply::NotDone,
                                               u"The request is longer than any request."_s));
        co_return;
    }
    const Result<InstanceRequest> request = InstanceRequest::FromLine(line);
    if (!request) {
        Send(connection, InstanceReply::Failed(InstanceReply::NotDone, request.Error()));
        co_return;
    }
    if (!_isDataLoaded) {
        co_await _tasks.Guard(WaitForDataAsync());
    }
    const JobListModel& jobs = *_viewModel.Jobs();
    if (request->Type == InstanceRequest::Kind::Status) {
        const QString report =
            request->Json ? JobStatusReport::ToJson(jobs) : JobStatusReport::ToText(jobs);
        Send(connection, {InstanceReply::Done, report, QString()});
        co_return;
    }

    const Result<int> row = JobLookup::Find(jobs, request->Job);
    if (!row) {
        Send(connection, InstanceReply::Failed(InstanceReply::UnknownJob, row.Error()));
        co_return;
    }
    // Nothing suspends between the lookup and this use, so the row still means the same job.
    const JobConfig& job = *jobs.At(row.Value());
    // Kept as a separate string because it is read again after the run, when the list may have
    // changed.
    const QString jobName = job.Name();
    QCoro::Task<ExecutionOutcome> run =
        _viewModel.RunListedJobAsync(job.Id(), AppStrings::TriggerCommandLine());
    // A refused job is known at once; one that was admitted is answered now unless its end is
    // waited for.
    const bool answerNow = !request->Wait && !run.isReady();
    if (answerNow) {
        const QString queued =
            CompositeFormat::Format(AppStrings::StatusJobAddedToQueue(), {jobName});
        Send(connection, {InstanceReply::Done, queued, QString()});
    }
    // Stands when the run throws: the error is logged below, and a waiting caller gets the system
    // error reply instead of none.
    ExecutionOutcome outcome{ExecutionOutcome::Kind::SystemError, -1};
    try {
        outcome = co_await _tasks.Guard(std::move(run));
    } catch (const ScopeClosedError&) {
        // The closing scope ends the handler here, with no log entry and no further reply.
        throw;
    } catch (const std::exception& error) {
        qWarning("A command-line run failed: %s", error.what());
    }
    // With Wait unset, a run refused at once was ready, so answerNow is false and the refusal is
    // sent here. A pending run was answered above and must not get a second reply.
    if (!answerNow) {
        Send(connection, ReplyFor(jobName, outcome));
    }
}

QCoro::Task<> CommandLineRequests::WaitForDataAsync() {
    co_await qCoro(&_viewModel, &MainWindowViewModel::DataLoaded);
    // The watchers started with the jobs have posted their first next run times; those go first.
    auto turn = std::make_shared<QPromise<void>>();
    QFuture<void> reached = turn->future();
    turn->start();
    Dispatcher::Ui().Post([turn] { turn->finish(); });
    co_await reached;
}
