#include "core/store/JobStore.h"

#include "core/async/BlockingWork.h"
#include "core/notify/PortableEncryption.h"
#include "core/store/DataService.h"
#include "core/store/JsonReader.h"
#include "core/store/NtfyTopic.h"
#include "core/store/SettingsJsonCodec.h"
#include "core/store/UnreadableFile.h"
#include "core/text/BlankText.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <exception>

using namespace Qt::StringLiterals;

// Shared with running saves, which may outlast the store.
struct JobStore::Shared {
    Shared(DataPaths paths, Clock clock)
        : paths(std::move(paths))
        , clock(clock) {}

    const DataPaths paths;
    Clock clock;
    AsyncSemaphore fileIoLock{1};
};

namespace {
QByteArray WriteSettings(const std::unique_ptr<AppSettings>& settings) {
    return SettingsJsonCodec::Write(*settings);
}

// Reads the file at `path`, if there is one, as UTF-8 text with `parse`. False when the file
// cannot be opened or parsed: it is unreadable.
template <typename Parse>
bool ReadFile(const QString& path, const Parse& parse) {
    QFile file(path);
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The codecs' read errors end here.
    try {
        parse(JsonReader::TextFromFileBytes(file.readAll()));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
} // namespace

JobStore::JobStore(DataPaths paths, SnapshotProvider snapshotProvider, Clock clock)
    : _shared(std::make_shared<Shared>(std::move(paths), clock))
    , _snapshotProvider(std::move(snapshotProvider))
    // The debouncer starts no run once the store is gone, so the provider is only called while
    // the store and whoever owns it live; the write itself holds only the shared part.
    , _saveData(clock, SaveDelay,
                [this] { return WriteSnapshotAsync(_shared, _snapshotProvider()); }) {}

JobStore::~JobStore() = default;

const DataPaths& JobStore::Paths() const {
    return _shared->paths;
}

QCoro::Task<Result<StoredData>> JobStore::LoadDataAsync() {
    QThread* owner = QThread::currentThread();
    DataPaths paths = _shared->paths;
    QDateTime now = _shared->clock.Now();
    auto read = [paths, now, owner]() -> Result<StoredData> {
        if (!QDir().mkpath(paths.DataDirectory())) {
            return Failure{u"Cannot create the folder %1"_s.arg(paths.DataDirectory())};
        }
        StoredData result;
        const auto keepUnreadable = [&](const QString& path) {
            if (const std::optional<QString> kept = UnreadableFile::KeepAside(path, now)) {
                result.PreservedFiles.append(*kept);
            }
        };

        const auto readJobs = [&result](const QByteArray& text) {
            if (std::optional<JobsJsonCodec::Jobs> jobs = JobsJsonCodec::Read(text)) {
                result.Jobs = std::move(*jobs);
            }
        };
        if (!ReadFile(paths.JobsFile(), readJobs)) {
            result.Jobs.clear();
            keepUnreadable(paths.JobsFile());
        }

        const auto readSettings = [&result](const QByteArray& text) {
            result.Settings = SettingsJsonCodec::Read(text);
            result.SettingsSource = StoredData::SettingsOrigin::File;
        };
        if (!ReadFile(paths.SettingsFile(), readSettings)) {
            result.Settings.reset();
            result.SettingsSource = StoredData::SettingsOrigin::Unreadable;
            keepUnreadable(paths.SettingsFile());
        }
        if (result.Settings) {
            result.RawSlackWebhookUrl =
                PortableEncryption::Decrypt(result.Settings->EncryptedSlackWebhookUrl());
            result.RawNtfyTopic =
                PortableEncryption::Decrypt(result.Settings->EncryptedNtfyTopic());
        } else {
            result.Settings = std::make_unique<AppSettings>();
        }

        // The records were made on this worker; they belong to the thread that asked for them.
        for (const auto& job : result.Jobs) {
            job->moveToThread(owner);
        }
        result.Settings->moveToThread(owner);
        return result;
    };
    Result<StoredData> loaded = co_await _tasks.Guard(BlockingWork::RunAsync(std::move(read)));
    if (!loaded) {
        co_return loaded;
    }

    StoredData& data = loaded.Value();
    if (BlankText::IsBlank(data.RawNtfyTopic)) {
        data.RawNtfyTopic = NtfyTopic::Generate();
        data.Settings->SetEncryptedNtfyTopic(PortableEncryption::Encrypt(data.RawNtfyTopic));
        data.IsNtfyTopicGenerated = true;
        SaveData();
    }
    co_return loaded;
}

void JobStore::SaveData() {
    _saveData.Request();
}

void JobStore::SaveSettings(AppSettings& settings, const QString& rawSlackWebhookUrl,
                            const QString& rawNtfyTopic) {
    settings.SetEncryptedSlackWebhookUrl(PortableEncryption::Encrypt(rawSlackWebhookUrl));
    settings.SetEncryptedNtfyTopic(PortableEncryption::Encrypt(rawNtfyTopic));
    SaveData();
}

QCoro::Task<> JobStore::FlushAsync() {
    co_await _tasks.Guard(_saveData.FlushAsync());
}

QCoro::Task<> JobStore::WriteSnapshotAsync(std::shared_ptr<Shared> shared, Snapshot snapshot) {
    const AsyncSemaphore::Releaser lock = co_await shared->fileIoLock.LockAsync();
    const QString jobsFile = shared->paths.JobsFile();
    const QString settingsFile = shared->paths.SettingsFile();
    const Result<> jobsWritten = co_await DataService::SafeWriteJsonAsync(
        jobsFile, std::move(snapshot.Jobs), &JobsJsonCodec::Write, shared->clock);
    // A failed save is silent by design: the previous files stay, and the next save writes both
    // again.
    if (!jobsWritten) {
        co_return;
    }
    const Result<> settingsWritten = co_await DataService::SafeWriteJsonAsync(
        settingsFile, std::move(snapshot.Settings), &WriteSettings, shared->clock);
    Q_UNUSED(settingsWritten);
}
