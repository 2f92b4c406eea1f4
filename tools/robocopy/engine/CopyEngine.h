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
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::robocopy {

class OutputSink;
class StopSignal;
class WorkPool;
struct DirectoryNode;

// One run: checks the two roots, walks the source with a pool of workers (one task per
// folder plus batches of its files), classifies and copies, then purges, and adds up the exit
// code. Purging waits for the whole walk: by then every copy is made and the source is read
// completely, including what it reaches through links.
class CopyEngine {
public:
    CopyEngine(const Options& options, OutputSink& sink, StopSignal& stop, std::time_t now);
    ~CopyEngine();

    int Run();
    const RunStatistics& Statistics() const { return _statistics; }

private:
    using NodePointer = std::shared_ptr<DirectoryNode>;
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
    // A purge into the source or a folder inside it would delete source files as Extras.
    bool PurgesIntoSource(const DirectoryNode& root) const;
    void ProcessDirectory(const NodePointer& node);
    void CopyBatch(const NodePointer& node, std::vector<CopyItem> items);
    void CopyOne(const DirectoryNode& node, Copied& copied, bool deferred);
    // Gives the batch's files their real names once their data is durable (flushed 0).
    void Publish(const DirectoryNode& node, std::vector<Copied>& copied, int flushed);
    // Reports the published batch (a move deletes the sources: namesFlushed 0 says their
    // copies' names are durable).
    void ReportBatch(const DirectoryNode& node, std::vector<Copied>& copied, int namesFlushed);
    // Reports a batch that went through the publisher and ends it as a piece of the folder's
    // own work.
    void EndHandOver(const NodePointer& node, std::vector<Copied>& copied, int namesFlushed);
    void Report(const DirectoryNode& node, Copied& copied);
    // Ends one piece of the node's own work (its listing or a batch), then one of its pending.
    void FinishWork(const NodePointer& node);
    void Complete(const NodePointer& node);
    void Finalize(const NodePointer& node);
    void FinalizeDestination(DirectoryNode& node);
    // What a folder's copy takes from its source.
    CopyFlags FolderFlags() const;
    // The node's destination folder with one use for the caller, created (unless it existed)
    // and checked the first time; -1 when it cannot be had or must not be touched.
    int AcquireDestination(DirectoryNode& node, std::string& block);
    int OpenDestination(DirectoryNode& node, std::string& block);
    bool ReadSource(DirectoryNode& node, std::vector<SourceItem>& items, std::string& block);
    void HandleExtras(DirectoryNode& node,
                      const std::vector<std::pair<std::string, unsigned char>>& extras,
                      std::string& block);
    // After the walk: deletes the recorded Extras, unless the run must not (stopped, out of
    // space, or the source reaches the destination), and finalizes their folders.
    void PurgeExtras();
    void Purge(DirectoryNode& node);
    // Deletes a destination folder tree; a mount point inside is reported, not retried.
    int RemoveFolder(int parentFd, const std::string& parentPath, const std::string& name,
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
    // The destination root and the folders above it: a source link to one of them makes the
    // whole destination source data.
    ProtectedEntries _destinationAndAbove;
    std::atomic<bool> _destinationReachable{false};
    std::atomic<bool> _outOfSpace{false};
    // Folders that may keep their descriptors open until finalized, within the open-file limit.
    int _pinBudget = 0;
    std::atomic<int> _pinned{0};
    std::mutex _purgeMutex;
    // Folders with Extras to delete, children before parents.
    std::vector<NodePointer> _purgeFolders;
    std::unique_ptr<WorkPool> _pool;
    // Batches with the publisher or waiting to be published.
    std::atomic<int> _handedOver{0};
    // Last: its thread reports through the members above until it is joined.
    Publisher _publisher;
};

} // namespace quillmere::robocopy
