/*
 * Checks the tooltip text of a job against files written to disk beforehand. Each data row gives a
 * language, a cron text, the schedule switch, an exit code and a clock time. toolTip writes one
 * job, its settings and at most one run with the codecs, starts a view model over that folder,
 * waits for the run history and compares the whole text. The files must exist before the view
 * model is constructed, and its saves must end before the temporary folder goes away.
 */
#include "core/model/AppSettings.h"
#include "core/model/JobConfig.h"
#include "core/model/JobListModel.h"
#include "core/store/DataPaths.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/RunHistory.h"
#include "core/store/RunsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/text/AppStrings.h"
#include "support/FakeClock.h"
#include "support/TaskProbe.h"
#include "support/TestFiles.h"
#include "ui/viewmodel/MainWindowViewModel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Start-up reads the stored files off the UI thread and queries the logon task through a real
// process: generous for loaded and sanitizer runs, and free when it ends sooner.
constexpr int StartUpWait = 60000;

// 15 January 2024 is a Monday, and the weekdays in the expected texts depend on that.
QDateTime Today(int hour, int minute) {
    return QDateTime(QDate(2024, 1, 15), QTime(hour, minute));
}

} // namespace

// A job's tooltip in the list: its last run from runs.json and its next three run times on the
// controller's clock, or why it has none.
class JobToolTipTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The culture outlives a single row, so it is dropped after each one.
    void cleanup() { AppStrings::SetCulture(std::nullopt); }

    void toolTip_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<QString>("cron");
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");

        const QLocale english(QLocale::English);
        const QLocale japanese(QLocale::Japanese);
        // No stored run.
        constexpr int None = 99;
        // The current minute does not count as a next run: at 10:00 an hourly schedule starts with
        // 11:00. The 15 extra are the 10 files plus 5 folders set in toolTip.
        QTest::newRow("last result and the next three runs")
            << english << u"0 * * * *"_s << true << 1 << Today(10, 0)
            << u"Last run: 2024/01/15 (Mon) 09:34 — Success Code: 1\n"
               "Copied 1,204 files (3.2 GB), 2 failed, 15 extra, in 4 min 12 s\n"
               "Next runs:\n2024/01/15 (Mon) 11:00\n2024/01/15 (Mon) 12:00\n"
               "2024/01/15 (Mon) 13:00"_s;
        // The run ended on the 15th but the clock stands at midnight of the 16th. Counting from
        // the run would give the 15th at 23:30 first.
        QTest::newRow("the next runs from the clock's time")
            << english << u"30 23 * * *"_s << true << 8
            << QDateTime(QDate(2024, 1, 16), QTime(0, 0))
            << u"Last run: 2024/01/15 (Mon) 09:34 — Error Code: 8\n"
               "Copied 1,204 files (3.2 GB), 2 failed, 15 extra, in 4 min 12 s\n"
               "Next runs:\n2024/01/16 (Tue) 23:30\n2024/01/17 (Wed) 23:30\n"
               "2024/01/18 (Thu) 23:30"_s;
        // Monday 02:00 has passed by 10:00 on the 15th, so the list starts a week later, on the
        // 22nd.
        QTest::newRow("a run that did not start has no result")
            << english << u"0 2 * * 1"_s << true << -1 << Today(10, 0)
            << u"Last run: 2024/01/15 (Mon) 09:34 — System Error\n"
               "Next runs:\n2024/01/22 (Mon) 02:00\n2024/01/29 (Mon) 02:00\n"
               "2024/02/05 (Mon) 02:00"_s;
        QTest::newRow("never ran, schedule off")
            << english << u"0 * * * *"_s << false << None << Today(10, 0)
            << u"No run recorded yet\nSchedule off: no automatic runs"_s;
        QTest::newRow("a date that never comes")
            << english << u"0 0 30 2 *"_s << true << None << Today(10, 0)
            << u"No run recorded yet\n⚠ Schedule will never run\n"
               "The cron expression names no date that occurs (such as 30 February)."_s;
        // Unlike 30 February, this text fails in parsing, so the last line names the field at
        // fault.
        QTest::newRow("a text that does not parse")
            << english << u"0 25 * * *"_s << true << None << Today(10, 0)
            << u"No run recorded yet\n⚠ Schedule will never run\n"
               "Hour field: 25 is outside 0 to 23."_s;
        QTest::newRow("Japanese")
            << japanese << u"0 * * * *"_s << true << 1 << Today(10, 0)
            << u"前回の実行: 2024/01/15 (月) 09:34 — 正常完了 Code: 1\n"
               "1,204 個のファイルをコピー (3.2 GB)、失敗 2 件、余分 15 件、所要時間 4 分 12 秒\n"
               "次回以降の実行:\n2024/01/15 (月) 11:00\n2024/01/15 (月) 12:00\n"
               "2024/01/15 (月) 13:00"_s;
    }

    void toolTip() {
        QFETCH(QLocale, culture);
        QFETCH(QString, cron);
        QFETCH(bool, isEnabled);
        QFETCH(int, exitCode);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);

        AppStrings::SetCulture(culture);
        // Declared before the view model, so the folder is removed after it.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const DataPaths paths(root.filePath(u"Data"_s));
        QVERIFY(QDir().mkpath(root.filePath(u"Data"_s)));
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(std::make_unique<JobConfig>());
        JobConfig& stored = *jobs.back();
        stored.SetName(u"Photos"_s);
        stored.SetScheduleTypeIndex(4);
        stored.SetCronExpression(cron);
        stored.SetIsEnabled(isEnabled);
        QList<RunRecord> runs;
        // 99 is the None of toolTip_data, which is local there; change both together. Such a row
        // stores an empty run list.
        if (exitCode != 99) {
            RunResult result;
            result.Copied = RunResult::CopiedFiles{.New = 1000, .Newer = 204};
            // The product is cut to 3435973836 bytes, which the tooltip rounds back to 3.2 GB.
            result.CopiedBytes = qint64(3.2 * 1024 * 1024 * 1024);
            result.FailedEntries = 2;
            result.ExtraFiles = 10;
            result.ExtraFolders = 5;
            result.Duration = 4min + 12s;
            // The run finds its job by this id, so it must come from the same object that is
            // written to the jobs file.
            runs.append({.JobId = stored.Id(),
                         .Result = exitCode < 0 ? RunResult{} : result,
                         .ExitCode = exitCode,
                         .EndTime = Today(9, 34)});
        }
        AppSettings settings;
        settings.SetPreventSleepAlways(false);
        QVERIFY(TestFiles::WriteAll(paths.JobsFile(), JobsJsonCodec::Write(jobs)));
        QVERIFY(TestFiles::WriteAll(paths.SettingsFile(), SettingsJsonCodec::Write(settings)));
        QVERIFY(TestFiles::WriteAll(paths.RunsFile(), RunsJsonCodec::Write(runs)));

        FakeClock clock(now);
        MainWindowViewModel viewModel(paths, clock);
        QAbstractItemModelTester tester(viewModel.Jobs(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Connecting after construction is early enough only because the signal comes later, from
        // the event loop that wait runs.
        QSignalSpy loaded(&viewModel, &MainWindowViewModel::RunHistoryLoaded);
        QVERIFY(loaded.wait(StartUpWait));

        const QModelIndex job = viewModel.Jobs()->index(0);
        QCOMPARE(job.data(Qt::ToolTipRole).toString(), expected);

        // Pending saves wait on the fake clock, which moves only when told to. The lambda runs
        // again on each poll, adding a second until the flush is done.
        TaskProbe<> flushed(viewModel.FlushAsync());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                clock.Advance(1s);
                return flushed.IsDone();
            }(),
            StartUpWait);
    }
};

QTEST_GUILESS_MAIN(JobToolTipTest)
#include "JobToolTipTest.moc"
