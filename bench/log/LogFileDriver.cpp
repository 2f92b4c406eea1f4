// Loads and saves a large logs.json through the log book and prints the times of each run as
// JSON, for the comparison with Python's json module (see run.sh).
#include "bench/log/LogSampleData.h"
#include "core/async/Clock.h"
#include "core/log/LogBook.h"
#include "core/store/DataService.h"
#include "core/store/LogsJsonCodec.h"
#include "platform/LocalTimeZone.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The entry limit that each LogBook here is given through its callback.
constexpr int Cap = 100000;
using Times = std::map<QString, std::vector<double>>;

// Reads nanoseconds and divides, so fractions of a millisecond survive: 1,500,000 ns gives 1.5.
double Milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Writes one JSON object on a single line, with an array of run times per name. The map keeps its
// keys sorted, so phases come out alphabetically ("load.apply" before "load.read"), not in the
// order they ran. Names are written without escaping and must not contain quotes or backslashes.
void Print(const Times& times) {
    QTextStream out(stdout);
    out << "{";
    bool firstKey = true;
    for (const auto& [name, values] : times) {
        out << (firstKey ? "" : ",") << "\"" << name << "\":[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            out << (i ? "," : "") << values[i];
        }
        out << "]";
        firstKey = false;
    }
    out << "}\n";
}

// Answers the process status: 0 when the whole array was accepted by the write, 1 when the open or
// the write failed. An existing file at `path` is overwritten.
int Generate(const QString& path, int count) {
    QFile file(path);
    const QByteArray json = LogsJsonCodec::Write(LogSampleData::Make(0, count));
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size() ? 0 : 1;
}

// Read, parse and apply: the entries replace the book's list and its sorted view.
QCoro::Task<int> Load(QString path, int runs) {
    // The parameters are taken by value because the coroutine outlives its first suspension; its
    // frame then holds its own copies.
    Times times;
    for (int run = 0; run < runs; ++run) {
        // A new book for each run, so no load finds the entries of the one before. It is built
        // before the timer starts.
        LogBook book(
            path, [] { return Cap; }, Clock::System());
        QElapsedTimer timer;
        timer.start();
        co_await book.LoadLogsAsync();
        times[u"load"_s].push_back(Milliseconds(timer));
        // An empty view counts as a failed load. The times of earlier runs are then dropped, so
        // standard output gets either the complete object or nothing.
        if (book.ErrorLogs()->rowCount() == 0) {
            co_return 1;
        }
    }
    Print(times);
    co_return 0;
}

// The load's phases one by one, on this thread.
int LoadPhases(const QString& path, int runs) {
    Times times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        const QByteArray bytes = file.readAll();
        times[u"load.read"_s].push_back(Milliseconds(timer));
        timer.restart();
        std::optional<QList<ErrorLogItem>> entries =
            LogsJsonCodec::Read(bytes, QDateTime::currentDateTime());
        times[u"load.parse"_s].push_back(Milliseconds(timer));
        timer.restart();
        // Building the book falls inside "load.apply" here, while Load keeps it out of its figure.
        LogBook book(
            path, [] { return Cap; }, Clock::System());
        book.SourceLogs()->Replace(std::move(*entries));
        times[u"load.apply"_s].push_back(Milliseconds(timer));
    }
    Print(times);
    return 0;
}

// Snapshot, serialise and write, through the book's save and phase by phase.
QCoro::Task<int> Save(QString path, QString out, int runs) {
    // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
    if (QFile::exists(out)) {
        QFile::remove(out);
    }
    if (!QFile::copy(path, out)) {
        co_return 1;
    }
    // The book works on the copy, so its saves leave the input file as it was.
    LogBook book(
        out, [] { return Cap; }, Clock::System());
    co_await book.LoadLogsAsync();
    if (book.SourceLogs()->Count() == 0) {
        co_return 1;
    }
    Times times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        book.SaveLogs();
        // The clock is read only once the flush has finished, so the figure covers the wait for
        // the save and not just the call that asks for it.
        co_await book.FlushAsync();
        times[u"save"_s].push_back(Milliseconds(timer));
    }
    Print(times);
    co_return 0;
}

// The save's phases one by one.
QCoro::Task<int> SavePhases(QString path, QString out, int runs) {
    // This book only supplies the entries; the loop serialises them itself and writes to `out`.
    LogBook book(
        path, [] { return Cap; }, Clock::System());
    co_await book.LoadLogsAsync();
    if (book.SourceLogs()->Count() == 0) {
        co_return 1;
    }
    Times times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<ErrorLogItem> snapshot = book.SourceLogs()->Snapshot();
        times[u"save.snapshot"_s].push_back(Milliseconds(timer));
        timer.restart();
        QByteArray json = LogsJsonCodec::Write(snapshot);
        times[u"save.serialise"_s].push_back(Milliseconds(timer));
        timer.restart();
        // Captures `json` by reference, which holds because `json` lives in the coroutine frame
        // until the end of this pass, after the awaited write. Returning it by value shares the
        // bytes instead of copying them.
        const auto bytes = [&json] { return json; };
        if (const Result<> written = co_await DataService::SafeWriteAsync(out, bytes); !written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.Error()));
            co_return 1;
        }
        times[u"save.write"_s].push_back(Milliseconds(timer));
    }
    Print(times);
    co_return 0;
}

QCoro::Task<> Run(QStringList arguments) {
    int status = 2;
    // value() answers an empty string when no mode was given, where indexing would be out of
    // range.
    const QString mode = arguments.value(1);
    if (mode == u"generate" && arguments.size() == 4) {
        status = Generate(arguments[2], arguments[3].toInt());
    } else if (mode == u"load" && arguments.size() == 4) {
        status = co_await Load(arguments[2], arguments[3].toInt());
    } else if (mode == u"load-phases" && arguments.size() == 4) {
        status = LoadPhases(arguments[2], arguments[3].toInt());
    } else if (mode == u"save" && arguments.size() == 5) {
        status = co_await Save(arguments[2], arguments[3], arguments[4].toInt());
    } else if (mode == u"save-phases" && arguments.size() == 5) {
        status = co_await SavePhases(arguments[2], arguments[3], arguments[4].toInt());
    } else {
        QTextStream(stderr) << "usage: LogFileDriver generate <file> <count>\n"
                               "       LogFileDriver load|load-phases <file> <runs>\n"
                               "       LogFileDriver save|save-phases <file> <copy> <runs>\n";
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv) {
    // As the app does at start, so the figures are the app's.
    LocalTimeZone::LoadOnce();
    QCoreApplication app(argc, argv);
    // Started from the event loop, so that its exit status reaches exec().
    QTimer::singleShot(0, &app, [] { Run(QCoreApplication::arguments()); });
    // Blocks until Run calls exit(), whose status becomes the return value.
    return QCoreApplication::exec();
}
