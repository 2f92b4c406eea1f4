/*
 * Checks the exact texts made for a run's summary, for sizes and for durations, in English,
 * Japanese and German number styles. Each test reads its rows from the _data function of the same
 * name and formats with an explicit culture. The summary test also sets the culture in AppStrings,
 * which is state shared by the whole program, so it is reset after every row.
 */
#include "core/copy/RunResultFormat.h"

#include "core/text/AppStrings.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Makes the type known to Qt's metatype system, through which the test tables store their columns.
// The macro specialises a template and so must stand outside any namespace.
Q_DECLARE_METATYPE(RunResult)
Q_DECLARE_METATYPE(std::chrono::milliseconds)

namespace {

// Fixed locales keep the expected texts independent of the machine's own settings.
const QLocale English(QLocale::English, QLocale::UnitedStates);
const QLocale Japanese(QLocale::Japanese, QLocale::Japan);
const QLocale German(QLocale::German, QLocale::Germany);

// An empty optional means not counted, while 0 means counted and none found. The rows below rely
// on the summary treating the two differently.
RunResult Result(std::optional<qint64> copied, std::optional<qint64> bytes,
                 std::optional<qint64> extraFiles, std::optional<qint64> extraFolders,
                 std::optional<qint64> failed, std::chrono::milliseconds duration,
                 QStringList uncountedBy = {}) {
    RunResult result;
    // The halves are split by subtraction so that odd numbers keep their total: 1,204 gives 602
    // and 602, and 1 gives 1 and 0.
    if (copied) {
        // Spread over the classes: the summary counts them all.
        result.Copied = RunResult::CopiedFiles{*copied - *copied / 2, *copied / 2, 0, 0, 0};
    }
    result.CopiedBytes = bytes;
    result.ExtraFiles = extraFiles;
    result.ExtraFolders = extraFolders;
    result.FailedEntries = failed;
    result.Duration = duration;
    result.UncountedBy = std::move(uncountedBy);
    return result;
}

constexpr qint64 GiB = 1024LL * 1024 * 1024;

} // namespace

class RunResultFormatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without this, the culture left by one summary row would carry over into the next test.
    void cleanup() { AppStrings::SetCulture(std::nullopt); }

    void FormatsTheSummary_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<RunResult>("result");
        QTest::addColumn<QString>("expected");

        // The 12 extra files and 3 extra folders appear as one sum, 15.
        const RunResult typical = Result(1204, qint64(3.2 * GiB), 12, 3, 2, 4min + 12s);
        QTest::newRow("English")
            << English << typical
            << u"Copied 1,204 files (3.2 GB), 2 failed, 15 extra, in 4 min 12 s"_s;
        QTest::newRow("Japanese")
            << Japanese << typical
            << u"1,204 個のファイルをコピー (3.2 GB)、失敗 2 件、余分 15 件、所要時間 4 分 12 秒"_s;
        // Numbers follow the culture even where the texts stay English, so the separators swap:
        // 1.204 and 3,2.
        QTest::newRow("German numbers, English texts")
            << German << typical
            << u"Copied 1.204 files (3,2 GB), 2 failed, 15 extra, in 4 min 12 s"_s;
        // Counts of zero for failed and extra entries are left out entirely, and a single file
        // takes the singular.
        QTest::newRow("one file, nothing failed or extra")
            << English << Result(1, 512, 0, 0, 0, 3s) << u"Copied 1 file (512 B), in 3 s"_s;
        // The copied count is the exception: it is shown even at zero.
        QTest::newRow("nothing to do")
            << English << Result(0, 0, 0, 0, 0, 400ms) << u"Copied 0 files (0 B), in 0 s"_s;
        QTest::newRow("sizes not counted")
            << English << Result(12, std::nullopt, 0, 0, 0, 65min, {u"/NS"_s})
            << u"Copied 12 files, in 1 h 5 min"_s;
        // Only the files among the extras were counted, so the text says so and doesn't pass 4 off
        // as the full number.
        QTest::newRow("extra folders not counted")
            << English << Result(3, 1024, 4, std::nullopt, 0, 59s, {u"/NDL"_s})
            << u"Copied 3 files (1.0 KB), 4 extra (files only), in 59 s"_s;
        // With both extra counts empty the part disappears, and /XX isn't mentioned, since the
        // copied files were counted.
        QTest::newRow("extras not looked for")
            << English << Result(3, 1024, std::nullopt, std::nullopt, 0, 59s, {u"/XX"_s})
            << u"Copied 3 files (1.0 KB), in 59 s"_s;
        // Without a file count the summary names the options that prevented it. Failures are still
        // shown, but the 2 extra folders are not.
        QTest::newRow("files not counted")
            << English
            << Result(std::nullopt, std::nullopt, std::nullopt, 2, 1, 10s, {u"/NFL"_s, u"/NDL"_s})
            << u"Files not counted (/NFL /NDL in the options), 1 failed, in 10 s"_s;
        QTest::newRow("files not counted, in Japanese")
            << Japanese << Result(std::nullopt, std::nullopt, std::nullopt, 2, 1, 10s, {u"/NFL"_s})
            << u"ファイル数は集計されません (オプションの /NFL)、失敗 1 件、所要時間 10 秒"_s;
        QTest::newRow("nothing counted")
            << English
            << Result(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2s,
                      {u"/UNICODE"_s})
            << u"Files not counted (/UNICODE in the options), in 2 s"_s;
    }

    void FormatsTheSummary() {
        QFETCH(QLocale, culture);
        QFETCH(RunResult, result);
        QFETCH(QString, expected);
        // The culture passed in must be enough by itself, so this check comes before AppStrings is
        // given one.
        QCOMPARE(RunResultFormat::Summary(result, culture), expected);
        // Without a culture, in the one AppStrings looks its texts up in.
        AppStrings::SetCulture(culture);
        QCOMPARE(RunResultFormat::Summary(result), expected);
    }

    void FormatsSizes_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");

        QTest::newRow("zero") << English << qint64(0) << u"0 B"_s;
        // Plain bytes are grouped and have no decimal; from 1,024 on, one decimal is shown.
        QTest::newRow("bytes, grouped") << English << qint64(1023) << u"1,023 B"_s;
        QTest::newRow("one kilobyte") << English << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("kilobytes") << English << qint64(1536) << u"1.5 KB"_s;
        // One byte short of a megabyte is 1,023.999 KB, which would round to 1,024.0 KB. The unit
        // must therefore be chosen with the rounding in mind.
        QTest::newRow("rounds up into the next unit") << English << qint64(1048575) << u"1.0 MB"_s;
        QTest::newRow("gigabytes") << English << qint64(3.2 * GiB) << u"3.2 GB"_s;
        QTest::newRow("terabytes") << English << 5 * 1024 * GiB << u"5.0 TB"_s;
        // There is no larger unit, so the number itself grows.
        QTest::newRow("beyond the last unit") << English << 2000 * 1024 * GiB << u"2,000.0 TB"_s;
        QTest::newRow("German decimal comma") << German << qint64(1536) << u"1,5 KB"_s;
        QTest::newRow("Japanese bytes") << Japanese << qint64(512) << u"512 バイト"_s;
    }

    void FormatsSizes() {
        QFETCH(QLocale, culture);
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(RunResultFormat::Size(bytes, culture), expected);
    }

    void FormatsDurations_data() {
        QTest::addColumn<QLocale>("culture");
        QTest::addColumn<std::chrono::milliseconds>("duration");
        QTest::addColumn<QString>("expected");

        // Rounding to whole seconds happens before the split into units: 59,500 ms becomes 60 s
        // and then "1 min 0 s", never "60 s". A half rounds up, as 500 ms shows.
        QTest::newRow("none") << English << 0ms << u"0 s"_s;
        QTest::newRow("rounded down") << English << 499ms << u"0 s"_s;
        QTest::newRow("rounded up") << English << 500ms << u"1 s"_s;
        QTest::newRow("under a minute") << English << 59499ms << u"59 s"_s;
        QTest::newRow("rounded up to a minute") << English << 59500ms << u"1 min 0 s"_s;
        QTest::newRow("minutes and seconds") << English << 252000ms << u"4 min 12 s"_s;
        QTest::newRow("an hour") << English << 3600000ms << u"1 h 0 min"_s;
        // 90,061 s is 25 h, 1 min and 1 s. From an hour on the seconds are dropped, and hours
        // aren't turned into days.
        QTest::newRow("more than a day") << English << 90061000ms << u"25 h 1 min"_s;
        QTest::newRow("Japanese") << Japanese << 252000ms << u"4 分 12 秒"_s;
    }

    void FormatsDurations() {
        QFETCH(QLocale, culture);
        QFETCH(std::chrono::milliseconds, duration);
        QFETCH(QString, expected);
        QCOMPARE(RunResultFormat::Duration(duration, culture), expected);
    }
};

QTEST_GUILESS_MAIN(RunResultFormatTest)
#include "RunResultFormatTest.moc"
