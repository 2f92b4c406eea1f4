#pragma once

#include "engine/Classifier.h"
#include "engine/EntryFilter.h"
#include "engine/FileCopier.h"
#include "engine/Options.h"
#include "engine/RetryRunner.h"
#include "engine/RunStatistics.h"
#include "engine/TreeRemover.h"

#include <ctime>
#include <memory>
#include <set>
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
    struct Handles;

    void ProcessDirectory(const std::shared_ptr<DirectoryNode>& node);
    void CopyBatch(const std::shared_ptr<DirectoryNode>& node,
                   const std::shared_ptr<Handles>& handles, std::vector<CopyItem> items);
    void CopyOne(const DirectoryNode& node, const Handles& handles, const CopyItem& item);
    void Complete(const std::shared_ptr<DirectoryNode>& node);
    void Finalize(const DirectoryNode& node);
    bool PrepareDestination(DirectoryNode& node, std::string& block);
    bool ReadSource(DirectoryNode& node, int fd, std::vector<SourceItem>& items,
                    std::string& block);
    void HandleExtras(const DirectoryNode& node, int destinationFd,
                      const std::vector<std::pair<std::string, unsigned char>>& extras,
                      std::string& block);
    bool IsProtected(dev_t device, ino_t inode) const;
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
    std::set<std::pair<dev_t, ino_t>> _sourceAncestors;
    std::pair<dev_t, ino_t> _destinationRoot{0, 0};
    std::unique_ptr<WorkPool> _pool;
};

} // namespace quillmere::robocopy
