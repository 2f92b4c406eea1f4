#include "core/schedule/JobScheduler.h"

#include "core/async/Dispatcher.h"
#include "core/async/OperationCanceledError.h"
#include "core/model/JobConfig.h"
#include "core/schedule/CronExpression.h"
#include "core/text/AppStrings.h"
#include "core/text/CompositeFormat.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// Off unless asked for (QT_LOGGING_RULES="quillmere.schedule.debug=true"): one line per published
// NextRunTime, for watching a running app from outside.
Q_LOGGING_CATEGORY(lcSchedule, "quillmere.schedule", QtInfoMsg)

namespace {

// Pause before trying an unusable expression again, and the longest single sleep, so that
// clock changes and the end of a machine's sleep are noticed within a minute.
constexpr std::chrono::milliseconds kRetryPause = 60s;
constexpr std::chrono::milliseconds kLongestSleep = 60s;
// Keeps the last moments before an occurrence from spinning.
constexpr std::chrono::milliseconds kShortestSleep = 100ms;
// Pause after a run; also how far past the last occurrence the next search starts at least.
constexpr std::chrono::milliseconds kPauseAfterRun = 1s;

} // namespace

// Shared with the watchers, which may outlive the scheduler.
struct JobScheduler::Context {
    Clock clock;
    Dispatcher& ui;
    AddLog addLog;
    QTimeZone timeZone;

    // Publishes the next occurrence, or that there will be none.
    void PostNextRunTime(const QPointer<JobConfig>& job, std::optional<QDateTime> value) const {
        ui.Post([job, value] {
            if (job) {
                job->SetNextRunTime(value);
                job->SetIsScheduleUnusable(!value);
                qCDebug(lcSchedule, "Next run of %ls: %ls", qUtf16Printable(job->Id()),
                        qUtf16Printable(value ? value->toString(Qt::ISODate) : u"none"_s));
            }
        });
    }

    void Log(const QString& jobName, const QString& message, const QString& logType) const {
        ErrorLogItem item(clock.Now());
        item.JobName = jobName;
        item.Message = message;
        item.LogType = logType;
        addLog(std::move(item));
    }

    static QCoro::Task<> Watch(std::shared_ptr<const Context> self, QPointer<JobConfig> job,
                               ExecuteJob executeJob, CancellationToken token);
};

JobScheduler::JobScheduler(Clock clock, Dispatcher& ui, AddLog addLog, QTimeZone timeZone)
    : _context(std::make_shared<const Context>(
          Context{clock, ui, std::move(addLog), std::move(timeZone)})) {}

QCoro::Task<> JobScheduler::StartJobWatcherAsync(JobConfig* job, ExecuteJob executeJob,
                                                 CancellationToken cancellationToken) {
    return Context::Watch(_context, QPointer<JobConfig>(job), std::move(executeJob),
                          std::move(cancellationToken));
}

QCoro::Task<> JobScheduler::Context::Watch(std::shared_ptr<const Context> self,
                                           QPointer<JobConfig> job, ExecuteJob executeJob,
                                           CancellationToken token) {
    const auto isActive = [&job, &token] {
        return !token.IsCancellationRequested() && job && job->IsEnabled();
    };
    const auto nowUtc = [&self] { return self->clock.Now().toUTC(); };
    std::optional<QDateTime> lastOccurrenceUtc;
    // The unusable text last reported, so that a retry each minute does not report it again.
    std::optional<QString> reportedText;

    while (isActive()) {
        std::optional<QString> failure;
        try {
            // Read afresh in every pass: an edited text is picked up at the next pass.
            const QString text = job->CronExpression();
            const Result<CronExpression> parsed = CronExpression::Parse(text);
            std::optional<QDateTime> nextUtc;
            if (parsed) {
                QDateTime from = nowUtc();
                if (lastOccurrenceUtc &&
                    lastOccurrenceUtc->addMSecs(kPauseAfterRun.count()) > from) {
                    from = lastOccurrenceUtc->addMSecs(kPauseAfterRun.count());
                }
                nextUtc = parsed->Next(from, self->timeZone);
            }
            if (!nextUtc) {
                // The list must not promise a run that will not come.
                if (reportedText != text) {
                    reportedText = text;
                    self->PostNextRunTime(job, std::nullopt);
                    const QString reason = parsed ? AppStrings::ErrCronNeverDue() : parsed.Error();
                    self->Log(
                        job->Name(),
                        CompositeFormat::Format(AppStrings::LogScheduleUnusable(), {reason, text}),
                        ErrorLogItem::LogTypeWarning());
                }
                co_await self->clock.Delay(kRetryPause, token);
                continue;
            }
            reportedText.reset();
            self->PostNextRunTime(job, nextUtc->toLocalTime());
            lastOccurrenceUtc = nextUtc;

            while (isActive()) {
                const auto remaining = std::chrono::milliseconds(nowUtc().msecsTo(*nextUtc));
                if (remaining <= 0ms) {
                    break;
                }
                try {
                    co_await self->clock.Delay(std::clamp(remaining, kShortestSleep, kLongestSleep),
                                               token);
                } catch (const OperationCanceledError&) {
                    break;
                }
            }
            if (!isActive()) {
                continue;
            }
            try {
                co_await executeJob();
            } catch (...) {
                // The pipeline has reported the run's failure already.
            }
            if (!isActive()) {
                co_return;
            }
            co_await self->clock.Delay(kPauseAfterRun, token);
        } catch (const OperationCanceledError&) {
            co_return;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure) {
            self->Log(job ? job->Name() : QString(),
                      CompositeFormat::Format(AppStrings::LogSchedulerFailure(), {*failure}),
                      ErrorLogItem::LogTypeError());
            try {
                co_await self->clock.Delay(kRetryPause, token);
            } catch (const OperationCanceledError&) {
                co_return;
            }
        }
    }
}
