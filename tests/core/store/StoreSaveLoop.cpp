// Saves jobs.json, settings.json and logs.json in an endless loop, each file written from a
// state that is consistent in itself, so that a test can kill it at any moment and check that
// every file it finds is complete. Usage: StoreSaveLoop <data folder>. Prints "ready" once the
// stored files have been loaded; exits with 3 when one of them was unreadable, 4 when a write
// fails.

#include "core/async/Clock.h"
#include "core/notify/PortableEncryption.h"
#include "core/store/DataService.h"
#include "core/store/JobStore.h"
#include "core/store/LogsJsonCodec.h"
#include "core/text/AppStrings.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// Round k: 1 + k % 7 jobs named "k-<k>-<i>" with a tail of varying length, settings whose cap
// is 100 + k % 1000 and whose topic is "topic-<k>", and 1 + k % 13 log entries of job "k-<k>".
struct Round {
    explicit Round(int k)
        : k(k) {}

    JobStore::Snapshot Snapshot() const {
        JobStore::Snapshot snapshot;
        const QString tail = QString(k % 50, QChar(0x30D0));
        for (int i = 0; i <= k % 7; ++i) {
            auto job = std::make_unique<JobConfig>();
            job->SetName(u"k-%1-%2 "_s.arg(k).arg(i) + tail);
            job->SetLastRun(QDateTime::currentDateTime());
            snapshot.Jobs.push_back(std::move(job));
        }
        snapshot.Settings = std::make_unique<AppSettings>();
        snapshot.Settings->SetMaxLogCount(100 + k % 1000);
        snapshot.Settings->SetEncryptedNtfyTopic(PortableEncryption::Encrypt(u"topic-%1"_s.arg(k)));
        return snapshot;
    }

    QList<ErrorLogItem> Logs() const {
        QList<ErrorLogItem> entries;
        for (int i = 0; i <= k % 13; ++i) {
            ErrorLogItem& entry = entries.emplace_back();
            entry.JobName = u"k-%1"_s.arg(k);
            entry.Message = QString(i * 20, u'x');
        }
        return entries;
    }

    int k;
};

QCoro::Task<> SaveForever(JobStore& store, DataPaths paths, int& k) {
    const Result<StoredData> loaded = co_await store.LoadDataAsync();
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.Error()));
        QCoreApplication::exit(3);
        co_return;
    }
    if (!loaded->PreservedFiles.isEmpty()) {
        std::fprintf(stderr, "unreadable: %s\n", qPrintable(loaded->PreservedFiles.join(u' ')));
        QCoreApplication::exit(3);
        co_return;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const QString logsFile = paths.LogsFile();
    for (;; ++k) {
        store.SaveData();
        co_await store.FlushAsync();
        const QList<ErrorLogItem> logs = Round(k).Logs();
        const Result<> written =
            co_await DataService::SafeWriteJsonAsync(logsFile, logs, &LogsJsonCodec::Write);
        if (!written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.Error()));
            QCoreApplication::exit(4);
            co_return;
        }
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: StoreSaveLoop <data folder>\n");
        return 2;
    }
    AppStrings::SetCulture(QLocale(QLocale::English));
    const DataPaths paths(QString::fromLocal8Bit(argv[1]));
    int k = QRandomGenerator::global()->bounded(1'000'000);
    JobStore store(paths, [&k] { return Round(k).Snapshot(); });
    QCoro::Task<> loop;
    QTimer::singleShot(0, &app, [&] { loop = SaveForever(store, paths, k); });
    return app.exec();
}
