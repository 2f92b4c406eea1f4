/*
 * Checks the two renderings of a job list, tab separated text and JSON, against exact expected
 * output. One list of three jobs is filled once before the tests and then only read by them. The
 * expected times carry an offset of +09:00, so the local zone has to be settled before any of
 * those jobs is made.
 */
#include "core/instance/JobStatusReport.h"

#include "core/model/JobListModel.h"
#include "support/TestTimeZone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

class JobStatusReportTest : public QObject {
    Q_OBJECT

private:
    // Shared by text() and json(); its row order is also the order of the output.
    JobListModel _jobs;

    static std::shared_ptr<JobConfig> Job(const QString& id, const QString& name, bool enabled,
                                          std::optional<QDateTime> next,
                                          std::optional<QDateTime> last, const QString& status) {
        auto job = std::make_shared<JobConfig>();
        job->SetId(id);
        job->SetName(name);
        job->SetIsEnabled(enabled);
        job->SetNextRunTime(next);
        job->SetLastRun(last);
        job->SetStatus(status);
        return job;
    }

private Q_SLOTS:
    void initTestCase() {
        // Skipping in initTestCase skips the remaining tests too, so none of them runs against a
        // list that was never filled.
        if (!TestTimeZone::Use("Asia/Tokyo")) {
            QSKIP("the local zone must be Asia/Tokyo, and on Windows only the machine's zone is");
        }
        const QDateTime next(QDate(2025, 1, 31), QTime(2, 0));
        // The 125 ms appear in the output as `.125`, while the next run, with no milliseconds, is
        // written without a fraction.
        const QDateTime last(QDate(2025, 1, 30), QTime(2, 0, 5, 125));
        _jobs.Append(Job(u"id-1"_s, u"Photos"_s, true, next, last, u"Success Code: 1"_s));
        // Values that would break a line or a field, and a job that never ran.
        _jobs.Append(Job(u"id-2"_s, u"Tab\there\\ and\r\nbreak"_s, false, std::nullopt,
                         std::nullopt, u"Waiting"_s));
        _jobs.Append(Job(u"id-3"_s, u"写真"_s, false, std::nullopt, std::nullopt, QString()));
    }

    // Takes TZ out of the environment again once the tests are over.
    void cleanupTestCase() { qunsetenv("TZ"); }

    void text() {
        // One line per job with five fields: name, enabled, next run, last run and status. Tabs,
        // line breaks and backslashes inside a name are escaped, so a real tab always ends a field
        // and a real newline a job. A missing time leaves its field empty but keeps the tab, as in
        // `false\t\t\tWaiting`.
        QCOMPARE(JobStatusReport::ToText(_jobs),
                 u"Photos\ttrue\t2025-01-31T02:00:00+09:00\t2025-01-30T02:00:05.125+09:00\t"
                 u"Success Code: 1\n"
                 u"Tab\\there\\\\ and\\r\\nbreak\tfalse\t\t\tWaiting\n"
                 u"写真\tfalse\t\t\t\n"_s);
    }

    void json() {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(JobStatusReport::ToJson(_jobs).toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Compared as parsed values, so layout and member order do not matter. A missing time has
        // to be null, whereas an empty status stays an empty string.
        const QJsonArray expected{
            QJsonObject{{u"id"_s, u"id-1"_s},
                        {u"name"_s, u"Photos"_s},
                        {u"enabled"_s, true},
                        {u"nextRun"_s, u"2025-01-31T02:00:00+09:00"_s},
                        {u"lastRun"_s, u"2025-01-30T02:00:05.125+09:00"_s},
                        {u"lastResult"_s, u"Success Code: 1"_s}},
            QJsonObject{{u"id"_s, u"id-2"_s},
                        {u"name"_s, u"Tab\there\\ and\r\nbreak"_s},
                        {u"enabled"_s, false},
                        {u"nextRun"_s, QJsonValue::Null},
                        {u"lastRun"_s, QJsonValue::Null},
                        {u"lastResult"_s, u"Waiting"_s}},
            QJsonObject{{u"id"_s, u"id-3"_s},
                        {u"name"_s, u"写真"_s},
                        {u"enabled"_s, false},
                        {u"nextRun"_s, QJsonValue::Null},
                        {u"lastRun"_s, QJsonValue::Null},
                        {u"lastResult"_s, u""_s}},
        };
        QCOMPARE(document.array(), expected);
    }

    void noJobs() {
        const JobListModel none;
        // No jobs means no text at all, neither a header nor a newline.
        QCOMPARE(JobStatusReport::ToText(none), QString());
        QCOMPARE(QJsonDocument::fromJson(JobStatusReport::ToJson(none).toUtf8()).array(),
                 QJsonArray());
    }
};

QTEST_GUILESS_MAIN(JobStatusReportTest)
#include "JobStatusReportTest.moc"
