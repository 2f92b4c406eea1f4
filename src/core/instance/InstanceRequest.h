#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// What a command line asks of the running instance: run a job now, or list the jobs' state. It
// travels as one line of JSON: {"request":"run","job":"Nightly","wait":true} or
// {"request":"status","json":false}.
struct InstanceRequest {
    enum class Kind {
        Run,
        Status,
    };

    Kind Type = Kind::Status;
    // Run: the job's name or Id.
    QString Job;
    // Run: answer once the run has ended rather than once it is queued.
    bool Wait = false;
    // Status: a JSON array rather than tab-separated lines.
    bool Json = false;

    bool operator==(const InstanceRequest&) const = default;

    // How the switches are written, for a usage error.
    static QString Usage();

    // The request that the program's arguments (its path first) make. None when they hold none
    // of --run, --wait, --status and --json: a normal start, whose other arguments are the app's.
    // With any of them the arguments must form exactly one request and nothing else: --run with
    // a job ("--run NAME" or "--run=NAME") and an optional --wait, or --status with an optional
    // --json.
    static Result<std::optional<InstanceRequest>> FromArguments(const QStringList& arguments);

    // The request as it travels, without a line end.
    QByteArray ToLine() const;
    // Reads a line that ToLine made; a Failure with the reason for anything else.
    static Result<InstanceRequest> FromLine(QByteArrayView line);
};
