/*
 * Builds log entries with empty texts and type INFO, stamped now or with the given moment.
 */
#include "core/model/ErrorLogItem.h"

#include <utility>

using namespace Qt::StringLiterals;

ErrorLogItem::ErrorLogItem()
    : ErrorLogItem(QDateTime::currentDateTime()) {}

ErrorLogItem::ErrorLogItem(QDateTime timestamp)
    : Timestamp(std::move(timestamp))
    , JobName(u""_s)
    , FilePath(u""_s)
    , Message(u""_s)
    , LogType(LogTypeInfo()) {}
