/*
 * Runs the three store codecs through StoreLoaderCheck with three kinds of input: hand-picked
 * valid files, files kept from earlier fuzzing, and random edits of the valid ones. Each test
 * takes the loader as its data row, so a failure names the stored file concerned. Seeds supplies
 * both the plain test and the mutation test, where Mutate stacks small edits on a copy of one
 * seed. The random numbers depend only on a fixed seed and the loader, so the same iteration
 * produces the same input in every run.
 */
#include "StoreLoaderCheck.h"
#include "core/store/JobsJsonCodec.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"
#include "support/TestTimeZone.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
using Loader = StoreLoaderCheck::Loader;

// Valid files of each kind, as the application writes them and as people edit them.
QList<QByteArray> Seeds(Loader loader) {
    switch (loader) {
    case Loader::Jobs: {
        JobsJsonCodec::Jobs jobs;
        jobs.push_back(std::make_unique<JobConfig>());
        auto& job = *jobs.emplace_back(std::make_unique<JobConfig>());
        job.SetName(u"写真 \"nightly\" <&> 'x+y' `z` \\\\nas\\share \U0001F4BE"_s);
        // The last millisecond before clocks in Berlin jump from 02:00 to 03:00, in the zone that
        // initTestCase asks for.
        job.SetLastRun(QDateTime(QDate(2025, 3, 30), QTime(1, 59, 59, 999)));
        job.SetBackupModeIndex(3);
        job.SetExtraOptions(u"/MIR\t/R:3\r\n"_s);
        job.SetScheduleTypeIndex(2);
        job.SetScheduleDayOfWeek(5);
        job.SetSourcePath(QString());
        // The hand-written text holds what an edited file may contain: keys in another order, an
        // unknown key with nested content, seven fraction digits with a foreign offset, and
        // escaped characters. "null" and "[]" are the smallest inputs.
        return {JobsJsonCodec::Write(jobs),
                "[{\"ScheduleHour\":5,\"CronExpression\":\"1 2 3 4 5\",\"ThreadModeIndex\":3,"
                "\"LastRun\":\"2025-10-26T02:30:00.1234567+09:00\",\"Unknown\":[{\"a\":-1.5e-3}],"
                "\"Name\":\"\\uD83D\\uDCBE\\u00e9\"}]"_ba,
                "null"_ba, "[]"_ba};
    }
    case Loader::Settings: {
        AppSettings settings;
        settings.SetEncryptedNtfyTopic(u"ABEiM0RVZneImaq7zN3u/5OM+Q8UPNFL=="_s);
        settings.SetMaxLogCount(100000);
        // The hand-written object uses the lowest 32-bit integer and a null where a text is usual.
        return {
            SettingsJsonCodec::Write(AppSettings()), SettingsJsonCodec::Write(settings),
            "{\"MaxLogCount\":-2147483648,\"UseNtfy\":true,\"EncryptedSlackWebhookUrl\":null}"_ba};
    }
    case Loader::Logs: {
        QList<ErrorLogItem> entries;
        for (int i = 0; i < 4; ++i) {
            // The times are 02:00, 02:15, 02:30 and 02:45 on the day Berlin sets its clocks back,
            // so each of them occurs twice there.
            ErrorLogItem& entry =
                entries.emplace_back(QDateTime(QDate(2025, 10, 26), QTime(2, 15 * i, i, i * 111)));
            entry.JobName = u"ジョブ %1"_s.arg(i);
            entry.FilePath = i == 2 ? QString() : u"\tERROR 5 (0x00000005) C:\\data\\f.txt"_s;
            entry.Message = u"Backup \"%1\" finished.\r\n(Scheduled)"_s.arg(i);
            entry.LogType = i == 3 ? ErrorLogItem::LogTypeError() : ErrorLogItem::LogTypeInfo();
        }
        return {LogsJsonCodec::Write(entries), "[{\"JobName\":\"A\"},null,{}]"_ba};
    }
    }
    return {};
}

constexpr char Interesting[] =
    "\"\\{}[],:0-19eE.+ntrufalse/*u\x00\x7F\x80\xC3\xE3\xED\xFF\xEF\xBB\xBF";

// One random edit of the kinds that break parsers: bit flips, structural bytes, cuts,
// duplicated and spliced ranges.
void Mutate(QByteArray& data, const QList<QByteArray>& seeds, QRandomGenerator& random) {
    // An index below size, or 0 when size is 0, since bounded needs a positive limit. Callers that
    // insert or truncate pass size + 1, which makes the position after the last byte possible too.
    const auto at = [&](qsizetype size) { return size > 0 ? random.bounded(size) : 0; };
    switch (random.bounded(7)) {
    case 0:
        if (!data.isEmpty()) {
            // Shifting 1 by 0 to 7 flips exactly one bit of the chosen byte.
            data[at(data.size())] ^= char(1 << random.bounded(8));
        }
        break;
    case 1:
        if (!data.isEmpty()) {
            // sizeof counts the terminating zero of the literal, so 1 is taken off; the zero byte
            // written inside the literal can still be drawn.
            data[at(data.size())] = Interesting[random.bounded(int(sizeof(Interesting) - 1))];
        }
        break;
    case 2:
        data.insert(at(data.size() + 1), Interesting[random.bounded(int(sizeof(Interesting) - 1))]);
        break;
    case 3:
        if (!data.isEmpty()) {
            const qsizetype from = at(data.size());
            // Removes 1 to 16 bytes without passing the end: with 20 bytes and from = 15, the
            // limit is 5 and 1 to 5 bytes go.
            data.remove(from, 1 + at(qMin<qsizetype>(16, data.size() - from)));
        }
        break;
    case 4:
        // The new length may be anything from 0 to the present size, so the input can become empty
        // or stay as it is.
        data.truncate(at(data.size() + 1));
        break;
    case 5:
        if (!data.isEmpty()) {
            const qsizetype from = at(data.size());
            const qsizetype length = 1 + at(qMin<qsizetype>(64, data.size() - from));
            // mid copies the range before the insertion, so it may be put inside or ahead of its
            // own source.
            data.insert(at(data.size() + 1), data.mid(from, length));
        }
        break;
    default: {
        // The donor is drawn from all seeds, so it can also be the one this input began as.
        const QByteArray& other = seeds[random.bounded(int(seeds.size()))];
        if (!other.isEmpty()) {
            const qsizetype from = at(other.size());
            data.insert(at(data.size() + 1), other.mid(from, 1 + at(other.size() - from)));
        }
        break;
    }
    }
}

// Keeps JSON punctuation readable and writes bytes such as a line feed as %0A, so that an input
// with control or non-ASCII bytes can be printed and rebuilt from the message.
QString Describe(const QByteArray& input) {
    return QString::fromLatin1(input.toPercentEncoding("{}[]\",:-_. "));
}
} // namespace

class StoreFuzzTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Clock changes make date-times the most fragile values; this zone has them. Any other
        // zone still runs every check.
        TestTimeZone::Use("Europe/Berlin");
    }

    // The row names are also used by findingsStayFixed, which turns "settings.json" into the
    // folder name "settings"; renaming a row changes where it looks.
    void loaders_data() {
        QTest::addColumn<int>("loader");
        QTest::newRow("jobs.json") << int(Loader::Jobs);
        QTest::newRow("settings.json") << int(Loader::Settings);
        QTest::newRow("logs.json") << int(Loader::Logs);
    }

    void seedsLoad_data() { loaders_data(); }
    void seedsLoad() {
        QFETCH(int, loader);
        for (const QByteArray& seed : Seeds(Loader(loader))) {
            const QString problem = StoreLoaderCheck::Check(Loader(loader), seed);
            QVERIFY2(problem.isNull(), qPrintable(problem + u"\ninput: "_s + Describe(seed)));
        }
    }

    // Inputs the libFuzzer runs found worth keeping, one folder per loader.
    void findingsStayFixed_data() { loaders_data(); }
    void findingsStayFixed() {
        QFETCH(int, loader);
        const QString folder = QStringLiteral(QUILLMERE_SOURCE_DIR) +
                               u"/tests/core/store/fuzz-findings/"_s +
                               QString::fromLatin1(QTest::currentDataTag()).section(u'.', 0, 0);
        // A missing or empty folder yields no files, and the row then passes.
        QDirIterator files(folder, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray input = file.readAll();
            const QString problem = StoreLoaderCheck::Check(Loader(loader), input);
            QVERIFY2(problem.isNull(), qPrintable(problem + u"\nfile: "_s + file.fileName()));
        }
    }

    // A few seconds of random edits of valid files; the seed is fixed so that a failure repeats.
    void mutatedFilesNeverBreakTheLoader_data() { loaders_data(); }
    void mutatedFilesNeverBreakTheLoader() {
        QFETCH(int, loader);
        const QList<QByteArray> seeds = Seeds(Loader(loader));
        // Adding the loader's number gives each loader its own sequence of edits.
        QRandomGenerator random(20250131u + quint32(loader));
        for (int i = 0; i < Iterations; ++i) {
            QByteArray input = seeds[random.bounded(int(seeds.size()))];
            const int edits = 1 + random.bounded(4);
            // One to four edits, each applied to the result of the one before. Input that the
            // loader refuses as unreadable counts as a pass.
            for (int e = 0; e < edits; ++e) {
                Mutate(input, seeds, random);
            }
            const QString problem = StoreLoaderCheck::Check(Loader(loader), input);
            QVERIFY2(problem.isNull(), qPrintable(u"iteration %1: %2\ninput: %3"_s.arg(i).arg(
                                           problem, Describe(input))));
        }
    }

private:
    // Per loader, so the three rows check 75000 inputs together.
    static constexpr int Iterations = 25000;
};

QTEST_GUILESS_MAIN(StoreFuzzTest)
#include "StoreFuzzTest.moc"
