// Appends to a log book and saves it in a loop until killed; the crash test kills it at random
// moments and checks logs.json after each kill.
#include "core/async/Clock.h"
#include "core/log/LogBook.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTextStream>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int Cap = 2000;
constexpr int BatchSize = 40;

QCoro::Task<> AppendAndSaveForever(LogBook& book) {
    co_await book.LoadLogsAsync();
    // The loaded count tells the test that the file it found was complete.
    std::printf("loaded %d\n", book.SourceLogs()->Count());
    std::fflush(stdout);
    for (int round = 0;; ++round) {
        QList<ErrorLogItem> batch;
        for (int i = 0; i < BatchSize; ++i) {
            ErrorLogItem entry;
            entry.JobName = u"ジョブ %1"_s.arg(round);
            entry.FilePath = u"C:\\データ\\file \"%1\".txt"_s.arg(i);
            entry.Message = u"Transfer error detected\r\n(round %1, entry %2)"_s.arg(round).arg(i);
            entry.LogType = ErrorLogItem::LogTypeError();
            batch.append(std::move(entry));
        }
        book.AppendBatch(std::move(batch));
        co_await book.FlushAsync();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: LogCrashWriter <logs.json>\n";
        return 2;
    }
    LogBook book(
        arguments.at(1), [] { return Cap; }, Clock::System());
    AppendAndSaveForever(book);
    return QCoreApplication::exec();
}
