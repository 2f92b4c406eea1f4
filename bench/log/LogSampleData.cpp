/*
 * Builds log entries whose content depends only on their index, so the same range gives equal
 * entries on every call. Adjacent ranges continue each other in time, which lets a caller append
 * batch after batch.
 */
#include "bench/log/LogSampleData.h"

#include <array>

using namespace Qt::StringLiterals;

QList<ErrorLogItem> LogSampleData::Make(int first, int count) {
    static const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    static const std::array<QString, 4> jobs{u"Documents"_s, u"写真バックアップ"_s,
                                             u"Projects \"2025\""_s, u"NAS mirror"_s};
    QList<ErrorLogItem> entries;
    entries.reserve(count);
    for (int n = first; n < first + count; ++n) {
        // Entries lie 837 ms apart: number 1,000 is 13 min 57 s after the start. The product is
        // taken in 64 bits, as an int would overflow past about 2.5 million entries.
        ErrorLogItem entry(start.addMSecs(qint64(n) * 837));
        entry.JobName = jobs[std::size_t(n) % jobs.size()];
        switch (n % 10) {
        case 0:
            entry.LogType = u"INFO"_s;
            entry.Message = u"Backup started\r\n(Scheduled)"_s;
            entry.FilePath = u"-"_s;
            break;
        case 1:
            entry.LogType = u"SUCCESS"_s;
            entry.Message = u"バックアップが完了しました (終了コード: 1)"_s;
            entry.FilePath = u"-"_s;
            break;
        case 2:
            entry.LogType = u"WARNING"_s;
            entry.Message = u"Process canceled by user"_s;
            entry.FilePath = u"-"_s;
            break;
        default:
            entry.LogType = u"ERROR"_s;
            // Remainders 3 to 9 arrive here: four odd ones in English, three even ones in
            // Japanese.
            entry.Message = n % 2 ? u"Transfer error detected"_s : u"転送エラーを検出しました"_s;
            entry.FilePath =
                u"2025/01/31 02:00:05 ERROR 5 (0x00000005) Copying File C:\\Users\\user\\"
                u"Documents\\Reports\\Quarter %1 <draft> & notes.xlsx"_s.arg(n);
            break;
        }
        entries.append(std::move(entry));
    }
    return entries;
}
