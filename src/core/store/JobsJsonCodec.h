#pragma once

#include "core/model/JobConfig.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>
#include <optional>
#include <vector>

// jobs.json: one array of jobs, each an object with the nineteen stored members in declaration
// order. Reading applies the members through the setters in document order, so the derived
// option and cron texts come out as the job's own rules make them.
class JobsJsonCodec {
public:
    using Jobs = std::vector<std::unique_ptr<JobConfig>>;

    // The jobs in file order, created on the calling thread; null when the file holds the JSON
    // literal null. Null elements are skipped. Throws JsonReadError when the text is unreadable.
    static std::optional<Jobs> Read(QByteArrayView utf8);
    static QByteArray Write(const Jobs& jobs);
};
