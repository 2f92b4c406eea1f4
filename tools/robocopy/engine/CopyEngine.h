#pragma once

#include "engine/Classifier.h"
#include "engine/EntryFilter.h"
#include "engine/FileCopier.h"
#include "engine/Options.h"
#include "engine/ProtectedEntries.h"
#include "engine/Publisher.h"
#include "engine/RetryRunner.h"
#include "engine/RunStatistics.h"
#include "engine/TreeRemover.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::robocopy {

class OutputSink;
class StopSignal;
class WorkPool;
struct DirectoryNode;

// One run: checks the two roots, walks the source with a pool of workers (one task per
// folder plus batches of its files), classifies, copies, purges, and adds up the exit code.
class CopyEngine {
public:
    CopyEngine(const Options& options, OutputSink& sink, StopSignal& stop, std::time_t now);
    ~CopyEngine();

    int Run();
    const RunStatistics& Statistics() const { return _statistics; }

private:
    enum class ItemKind { File, Link, Directory, BrokenLink, Other };
    struct SourceItem {
        std::string name;
        ItemKind kind = ItemKind::Other;
        struct statx info {};
    };
    struct CopyItem {
        std::string name;
        bool isLink = false;
        bool destinationExists = false;
        FileClass fileClass = FileClass::Lonely;
        struct statx info {};
    };
    // A file of a batch once written: its output lines, its result, and the temporary name it
    // may wait under.
    struct Copied {
        CopyItem item;
        std::string block;
        int error = 0;
        FileCopier::Written written;
    };
    int OpenSourceRoot(DirectoryNode& root);
    void ProtectOwnFiles(const DirectoryNode& root);
    void ProcessDirectory(const std::shared_ptr<DirectoryNode>& node);
    void CopyBatch(const std::shared_ptr<DirectoryNode>& node, std::vector<CopyItem> items);
    void CopyOne(const DirectoryNode& node, Copied& copied, bool deferred);
    // Gives the batch's files their real names once their data is durable (flushed 0).
    void Publish(const DirectoryNode& node, std::vector<Copied>& copied, int flushed);
    // Reports the published batch (a move deletes the sources: namesFlushed 0 says their
    // copies' names are durable) and finishes the folder's share of it.
    void ReportAll(const std::shared_ptr<DirectoryNode>& node, std::vector<Copied>& copied,
                   int namesFlushed);
    void Report(const DirectoryNode& node, Copied& copied);
    void Complete(const std::shared_ptr<DirectoryNode>& node);
    void Finalize(DirectoryNode& node);
    // Creates (unless it existed) and opens the node's destination folder, once; false when
    // it cannot be had or must not be touched.
    bool EnsureDestination(DirectoryNode& node, std::string& block);
    bool OpenDestination(DirectoryNode& node, std::string& block);
    bool ReadSource(DirectoryNode& node, std::vector<SourceItem>& items, std::string& block);
    void HandleExtras(const DirectoryNode& node,
                      const std::vector<std::pair<std::string, unsigned char>>& extras,
                      std::string& block);
    bool IsProtected(const struct statx& info) const;
    std::string DisplayName(const DirectoryNode& node, const std::string& name) const;
    void WriteHeader() const;

    const Options& _options;
    OutputSink& _sink;
    StopSignal& _stop;
    std::time_t _now;
    EntryFilter _filter;
    Classifier _classifier;
    FileCopier _copier;
    RetryRunner _retry;
    TreeRemover _remover;
    RunStatistics _statistics;
    ProtectedEntries _protected;
    std::pair<dev_t, ino_t> _destinationRoot{0, 0};
    std::unique_ptr<WorkPool> _pool;
    // Batches with the publisher or waiting to be published.
    std::atomic<int> _handedOver{0};
    // Last: its thread reports through the members above until it is joined.
    Publisher _publisher;
};

} // namespace quillmere::robocopy
